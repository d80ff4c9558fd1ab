// What the shell reads out of SQL text without parsing it: the table name the
// engine will take from a select, whether a text is a select, and whether it
// opens or ends a transaction.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pgshell {

// The table name the engine takes from a select text (pgsql::selectTable): the
// one table of a plain select, as written; none for any other text.
std::optional<std::string> selectTableName(std::string_view sql);

// True when the text opens with the word SELECT (after blanks).
bool isSelectText(std::string_view sql);

// True when `sql` may give rows in the binary forms: only a FETCH from a
// binary cursor does, so any text holding the word (in any case, anywhere)
// counts, a literal or a comment included.
bool mayGiveBinaryRows(std::string_view sql);

// True when `sql` writes the rows of a query into a new table (CREATE TABLE
// ... AS, CREATE MATERIALIZED VIEW, SELECT ... INTO outside parentheses):
// its "SELECT n" tag counts rows stored, not rows to show.
bool storesRowsInTable(std::string_view sql);

enum class TransactionEffect { None, Opens, Ends, Chains };
// BEGIN and START open a transaction; COMMIT, END, ABORT and ROLLBACK (but not
// ROLLBACK TO a savepoint) end it, and with AND CHAIN open the next at once.
TransactionEffect transactionEffect(std::string_view sql);

// True for the statements that steer a transaction themselves (BEGIN,
// COMMIT, SAVEPOINT, PREPARE TRANSACTION, ...): no BEGIN or savepoint of the
// shell's own goes before them.
bool isTransactionCommand(std::string_view sql);
// True for the statements the server refuses inside a transaction block
// (VACUUM, CREATE DATABASE, CREATE INDEX CONCURRENTLY, ...): AUTOCOMMIT off
// sends no BEGIN before them.
bool refusesTransactionBlock(std::string_view sql);

}  // namespace pgshell
