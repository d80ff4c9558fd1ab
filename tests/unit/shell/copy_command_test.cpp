// Which way a COPY's data goes, and \copy read into the COPY sent and the
// file or stream on pgshell's side.
#include <gtest/gtest.h>

#include "shell/copy_command.h"

namespace pgshell {
namespace {

// Both parsers are pure text-in, value-out functions, so each test is a table of inputs walked by
// one loop. copyWayOf takes a whole SQL statement and says which way its data flows, None meaning
// that no client stream takes part. parseCopyMeta takes only what follows \copy and splits it into
// the COPY to send and the local end of the transfer.
TEST(CopyWayOf, OnlyStdinAndStdoutOutsideQueriesLiteralsAndComments) {
  const struct {
    const char* sql;
    CopyWay way;
  } cases[] = {
      {"COPY t FROM STDIN", CopyWay::FromStdin},
      {"copy public.t (a, b) from stdin with (format csv)", CopyWay::FromStdin},
      {"  /* x */ Copy t to Stdout;", CopyWay::ToStdout},
      {"copy (select a from b where c = 'to stdout') to stdout", CopyWay::ToStdout},
      {"copy (select 1 from stdin) to '/tmp/file'", CopyWay::None},
      {"copy t from '/server/file'", CopyWay::None},
      {"copy t to program 'cat'", CopyWay::None},
      {"select 'copy t from stdin'", CopyWay::None},
      {"-- copy t from stdin\nselect 1", CopyWay::None},
      {"copy", CopyWay::None},
  };
  for (const auto& c : cases) EXPECT_EQ(copyWayOf(c.sql), c.way) << c.sql;
}

// The statement sent names STDIN or STDOUT even when a file was given, since the server never sees
// the local name. "t from 'it''s.txt'" gives "COPY t from STDIN" and the file it's.txt: outer
// quotes gone, the doubled one halved.
TEST(ParseCopyMeta, TargetsBecomeStreamsAndTheRestIsKept) {
  const struct {
    const char* args;
    const char* sql;
    CopyWay way;
    CopyEnd end;
    const char* file;
  } cases[] = {
      {"t from stdin", "COPY t from STDIN", CopyWay::FromStdin, CopyEnd::CommandStream, ""},
      {"t (a, b) to 'out file.csv' with (format csv, header)",
       "COPY t (a, b) to STDOUT with (format csv, header)", CopyWay::ToStdout, CopyEnd::File,
       "out file.csv"},
      {"(select 'from', 2) to /tmp/x.txt csv", "COPY (select 'from', 2) to STDOUT csv",
       CopyWay::ToStdout, CopyEnd::File, "/tmp/x.txt"},
      {"t from 'it''s.txt'", "COPY t from STDIN", CopyWay::FromStdin, CopyEnd::File, "it's.txt"},
      {"t to pstdout", "COPY t to STDOUT", CopyWay::ToStdout, CopyEnd::ProcessStream, ""},
  };
  for (const auto& c : cases) {
    CopyMeta m = parseCopyMeta(c.args);
    EXPECT_EQ(m.error, "") << c.args;
    EXPECT_EQ(m.sql, c.sql) << c.args;
    EXPECT_EQ(m.way, c.way) << c.args;
    EXPECT_EQ(m.end, c.end) << c.args;
    EXPECT_EQ(m.file, c.file) << c.args;
  }
}

TEST(ParseCopyMeta, WhatCannotBeReadSaysWhyAndSendsNothing) {
  // A stream must fit its direction, so stdout after from and pstdin after to are refused like a
  // missing target or an empty file name.
  for (const char* args : {"", "t", "t from", "t to program 'rm -rf /'", "t from stdout",
                           "t to pstdin", "t from ''"}) {
    CopyMeta m = parseCopyMeta(args);
    EXPECT_NE(m.error, "") << args;
    EXPECT_EQ(m.sql, "") << args;
  }
}

}  // namespace
}  // namespace pgshell
