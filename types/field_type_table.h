// The host field type codes as one table. The plugin's enum and its type list,
// pgshell's type names and the check of the C++ API's copy are all made from
// these rows, so a new code is one row here (and one line in host/pghost.h,
// which the build then checks). Header only, no includes: every program reads it.
#pragma once

// The types the engine offers for new columns, in its type list's order:
// X(Name, code, shellName, listName). listName is what the type list calls
// the type; shellName is the name pgshell shows for the code (it takes both).
#define PG_OFFERED_FIELD_TYPES(X)        \
  X(Char, 4, "char", "char")             \
  X(Text, 5, "text", "varchar")          \
  X(Smallint, 2, "smallint", "smallint") \
  X(Integer, 3, "integer", "integer")    \
  X(Float, 6, "float", "float4")         \
  X(Double, 7, "double", "float8")       \
  X(Boolean, 12, "boolean", "boolean")   \
  X(Money, 11, "money", "money")         \
  X(Date, 8, "date", "date")             \
  X(Time, 9, "time", "time")             \
  X(Timestamp, 10, "timestamp", "timestamp")

// Codes a result can carry that the type list does not offer:
// Y(Name, code, shellName); no shell name for "no type".
#define PG_OTHER_FIELD_TYPES(Y) \
  Y(None, 0, nullptr)           \
  Y(Numeric, 13, "numeric")     \
  Y(Binary, 14, "binary")       \
  Y(Other, 255, "other")
