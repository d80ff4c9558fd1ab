// COPY's data between the server and pgshell's side: the lines that follow a
// COPY FROM STDIN in the input up to "\.", a file, or pgshell's own standard
// streams, and \copy and \restrict, which a plain dump file uses.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "shell/session.h"
#include "shell/text_util.h"

namespace pgshell {

namespace {

// A COPY source made of lines: each line with its end, up to a line "\." or
// the end of the input, as psql reads COPY data that follows its statement.
// A Ctrl-C gives the COPY up (the server stores nothing) rather than ending its data.
pghost::Database::CopySource lineSource(std::function<std::optional<std::string>()> nextLine,
                                        std::function<bool()> interrupted) {
  struct State {
    std::function<std::optional<std::string>()> nextLine;
    std::function<bool()> interrupted;
    std::string pending;
    size_t at = 0;
    bool ended = false;
  };
  auto state = std::make_shared<State>();
  state->nextLine = std::move(nextLine);
  state->interrupted = std::move(interrupted);
  return [state](char* buffer, size_t size) -> int64_t {
    while (state->at >= state->pending.size()) {
      if (state->ended) return 0;
      std::optional<std::string> line = state->nextLine ? state->nextLine() : std::nullopt;
      if (state->interrupted && state->interrupted()) {
        std::snprintf(buffer, size, "%s", "canceled by the user");
        return -1;
      }
      if (!line || *line == "\\.") {
        state->ended = true;
        return 0;
      }
      state->pending = std::move(*line);
      state->pending += '\n';
      state->at = 0;
    }
    const size_t n = std::min(size, state->pending.size() - state->at);
    std::memcpy(buffer, state->pending.data() + state->at, n);
    state->at += n;
    return static_cast<int64_t>(n);
  };
}

}  // namespace

Outcome Session::runCopy(const std::string& command, const std::string& sql, CopyWay way,
                         CopyEnd end, const std::string& file) {
  if (way == CopyWay::FromStdin) {
    pghost::Database::CopySource source;
    std::shared_ptr<std::ifstream> in;
    if (end == CopyEnd::File) {
      in = std::make_shared<std::ifstream>(file, std::ios::binary);
      if (!*in) return refused(command, file + ": " + std::strerror(errno));
      source = [in](char* buffer, size_t size) -> int64_t {
        in->read(buffer, static_cast<std::streamsize>(size));
        if (in->bad()) return -1;
        return static_cast<int64_t>(in->gcount());
      };
    } else if (end == CopyEnd::CommandStream) {
      source = lineSource(copyStreams_.commandLine, hooks_.interrupted);
    } else {
      source = lineSource(copyStreams_.processLine, hooks_.interrupted);
    }
    static_cast<void>(database_.copyIn(sql, std::move(source)));
  } else {
    pghost::Database::CopySink sink;
    std::shared_ptr<std::ofstream> out;
    if (end == CopyEnd::File) {
      out = std::make_shared<std::ofstream>(file, std::ios::binary | std::ios::trunc);
      if (!*out) return refused(command, file + ": " + std::strerror(errno));
      sink = [out](std::string_view bytes) {
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(*out);
      };
    } else if (end == CopyEnd::CommandStream && copyStreams_.output) {
      sink = [this](std::string_view bytes) {
        copyStreams_.output(bytes);
        return true;
      };
    } else {
      sink = [](std::string_view bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
      };
    }
    std::optional<int64_t> rows = database_.copyOut(sql, std::move(sink));
    if (out) out->close();
    // copyOut runs the COPY between two steps of its own: only the COPY's tag
    // is the user's.
    Outcome outcome = executedOutcome(command, sql);
    auto notCopy = [](const std::string& line) { return line.rfind("COPY ", 0) != 0; };
    outcome.tags.erase(std::remove_if(outcome.tags.begin(), outcome.tags.end(), notCopy),
                       outcome.tags.end());
    outcome.status.erase(std::remove_if(outcome.status.begin(), outcome.status.end(), notCopy),
                         outcome.status.end());
    // As psql: rows written where results go carry no status line after them.
    if (end != CopyEnd::File) outcome.status.clear();
    if (outcome.ok) variables_["ROW_COUNT"] = std::to_string(rows.value_or(0));
    return outcome;
  }
  return executedOutcome(command, sql);
}

Outcome Session::copyMeta(const std::string& command, const std::string& args) {
  CopyMeta meta = parseCopyMeta(args);
  if (!meta.error.empty()) return refused(command, meta.error);
  noteTransactionWords(meta.sql);
  return runCopy(command, meta.sql, meta.way, meta.end, meta.file);
}

Outcome Session::restrictCommands(const std::string& command, const std::string& name,
                                  const std::string& args) {
  const std::string key(trim(args));
  if (key.empty()) return refused(command, name + ": a key is required");
  if (name == "\\restrict") {
    restrictKey_ = key;
  } else if (!restrictKey_ || *restrictKey_ != key) {
    return refused(command, "\\unrestrict: the key does not match \\restrict's");
  } else {
    restrictKey_.reset();
  }
  Outcome outcome;
  outcome.command = command;
  return outcome;
}

}  // namespace pgshell
