// The plugin side of the fetch benchmark: a host program that connects
// through the plugin to pggate, runs one select and reads every value of every
// row through the cursor.
//
//   fetch_plugin_client HOST PORT DATABASE USER SQL [walk|walk-typed]
//
// With walk the rows are walked as they arrive (Database::stream) and each
// value read as the server's text, as libpq's clients read theirs; with
// walk-typed each is decoded as the select's are. Prints "rows N checksum C"
// and exits non-zero on any failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/pghost.h"

namespace {

// Folds one decoded value into the checksum, so no read can be left out.
uint64_t fold(const pghost::Value& v) {
  switch (v.kind()) {
    case pghost::Value::Kind::Null: return 0;
    case pghost::Value::Kind::Integer: return static_cast<uint32_t>(*v.integer());
    case pghost::Value::Kind::Smallint: return static_cast<uint16_t>(*v.smallint());
    case pghost::Value::Kind::Boolean: return *v.boolean() ? 1 : 0;
    case pghost::Value::Kind::Timestamp: {
      pghost::Timestamp t = *v.timestamp();
      return static_cast<uint64_t>(t.date.day + t.time.second);
    }
    default:
      return v.bytes().size() + (v.bytes().empty() ? 0 : static_cast<unsigned char>(v.bytes()[0]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 7 ? argv[6] : "";
  if ((argc != 6 && argc != 7) || (argc == 7 && mode != "walk" && mode != "walk-typed")) {
    std::fprintf(stderr, "usage: fetch_plugin_client HOST PORT DATABASE USER SQL [walk|walk-typed]\n");
    return 2;
  }
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) {
    std::fprintf(stderr, "fetch_plugin_client: %s\n", error.c_str());
    return 1;
  }
  pghost::Database db = runtime->newPostgreSQLDatabase(&error);
  if (!db) {
    std::fprintf(stderr, "fetch_plugin_client: %s\n", error.c_str());
    return 1;
  }
  db.setHost(argv[1]);
  db.setPort(std::atoi(argv[2]));
  db.setDatabaseName(argv[3]);
  db.setUserName(argv[4]);
  if (!db.connect()) {
    std::fprintf(stderr, "fetch_plugin_client: connect: %s\n", db.errorMessage().c_str());
    return 1;
  }
  if (!mode.empty()) {
    std::unique_ptr<pghost::RowStream> walk = db.stream(argv[5]);
    if (walk == nullptr) {
      std::fprintf(stderr, "fetch_plugin_client: stream: %s\n", db.errorMessage().c_str());
      return 1;
    }
    const int32_t columns = walk->columnCount();
    const bool typed = mode == "walk-typed";
    uint64_t rows = 0, checksum = 0;
    while (walk->next()) {
      for (int32_t c = 0; c < columns; ++c) {
        if (typed) {
          checksum += fold(walk->value(c));
        } else if (auto raw = walk->rawValue(c)) {
          checksum += raw->size() + (raw->empty() ? 0 : static_cast<unsigned char>((*raw)[0]));
        }
      }
      ++rows;
    }
    if (walk->failed()) {
      std::fprintf(stderr, "fetch_plugin_client: walk: %s\n", db.errorMessage().c_str());
      return 1;
    }
    walk.reset();
    db.close();
    std::printf("rows %llu checksum %llu\n", static_cast<unsigned long long>(rows),
                static_cast<unsigned long long>(checksum));
    return 0;
  }
  std::unique_ptr<pghost::RecordSet> rs = db.select(argv[5]);
  if (rs == nullptr || db.errorCode() != 0) {
    std::fprintf(stderr, "fetch_plugin_client: select: %s\n", db.errorMessage().c_str());
    return 1;
  }
  const int32_t columns = rs->columnCount();
  uint64_t rows = 0, checksum = 0;
  while (rs->next()) {
    for (int32_t c = 0; c < columns; ++c) checksum += fold(rs->value(c));
    ++rows;
  }
  rs.reset();
  db.close();
  std::printf("rows %llu checksum %llu\n", static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(checksum));
  return 0;
}
