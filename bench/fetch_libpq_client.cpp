// The peer of the fetch benchmark: a libpq client that runs one select on the
// server and reads every value, with the whole result at once or row by row.
//
//   fetch_libpq_client CONNINFO full|single SQL
//
// Prints "rows N checksum C" (the checksum covers every value's length and
// first byte, so every value is touched). Exits non-zero on any failure.
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Reads every value of every row the result holds.
void readValues(const PGresult* result, uint64_t* rows, uint64_t* checksum) {
  const int columns = PQnfields(result);
  const int count = PQntuples(result);
  for (int r = 0; r < count; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result, r, c)) continue;
      const char* value = PQgetvalue(result, r, c);
      *checksum += static_cast<uint64_t>(PQgetlength(result, r, c)) + static_cast<unsigned char>(value[0]);
    }
  }
  *rows += static_cast<uint64_t>(count);
}

int fail(PGconn* conn, const char* what) {
  std::fprintf(stderr, "fetch_libpq_client: %s: %s", what, PQerrorMessage(conn));
  PQfinish(conn);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "full") != 0 && std::strcmp(argv[2], "single") != 0)) {
    std::fprintf(stderr, "usage: fetch_libpq_client CONNINFO full|single SQL\n");
    return 2;
  }
  PGconn* conn = PQconnectdb(argv[1]);
  if (PQstatus(conn) != CONNECTION_OK) return fail(conn, "connect");
  uint64_t rows = 0, checksum = 0;
  if (std::strcmp(argv[2], "full") == 0) {
    PGresult* result = PQexec(conn, argv[3]);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) return fail(conn, "select");
    readValues(result, &rows, &checksum);
    PQclear(result);
  } else {
    if (!PQsendQuery(conn, argv[3]) || !PQsetSingleRowMode(conn)) return fail(conn, "send");
    while (PGresult* result = PQgetResult(conn)) {
      ExecStatusType status = PQresultStatus(result);
      if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
        PQclear(result);
        return fail(conn, "select");
      }
      readValues(result, &rows, &checksum);
      PQclear(result);
    }
  }
  PQfinish(conn);
  std::printf("rows %llu checksum %llu\n", static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(checksum));
  return 0;
}
