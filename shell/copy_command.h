// COPY in pgshell: which way a COPY statement's data goes, and \copy read as
// psql reads it into the COPY it sends and the file or stream on our side.
#pragma once
#include <string>
#include <string_view>

namespace pgshell {

enum class CopyWay { None, FromStdin, ToStdout };

// The way of a COPY statement's data when it names STDIN or STDOUT (outside
// its column list, its query, literals and comments); None for anything else,
// a server-side file included.
CopyWay copyWayOf(std::string_view sql);

// Where \copy's data comes from or goes on this side.
enum class CopyEnd {
  File,           // a file name, relative to pgshell's working folder
  CommandStream,  // stdin/stdout: where the commands come from, where results go
  ProcessStream,  // pstdin/pstdout: pgshell's own standard input and output
};

struct CopyMeta {
  std::string sql;  // the COPY sent: the target replaced by STDIN or STDOUT
  CopyWay way = CopyWay::None;
  CopyEnd end = CopyEnd::File;
  std::string file;
  std::string error;  // why the arguments cannot be read ("" when they can)
};

// Reads the arguments of \copy: { table [(columns)] | (query) } { from | to }
// { 'file' | file | stdin | stdout | pstdin | pstdout } [options as COPY takes them].
CopyMeta parseCopyMeta(std::string_view args);

}  // namespace pgshell
