// The corpus of everyday scripts (corpus/AREA/*.sql), each run by psql -X -f
// and pgshell -X -f against its own fresh copy of the same database (setup.sql
// made once, copied as a template before every run), standard output,
// standard error and the exit status compared byte for byte (a script's
// messages start with psql's "psql:FILE:LINE: " in both).
//
// The test prints one line per script and the share that match. A script
// that differs fails the test unless corpus/known_differences.txt lists it
// for this path with the reason; a listed one that now matches is reported
// so the list can shrink.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

namespace fs = std::filesystem;

const std::string corpusDir = CORPUS_DIR;

// A differing output's first differing line, for the report.
struct Difference {
  std::string where;  // "stdout line 3", "stderr line 1", "exit status"
  std::string psqlLine;
  std::string shellLine;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!text.empty() && text.back() != '\n') lines.back() += "<no line end>";
  return lines;
}

std::optional<Difference> firstDifference(const std::string& stream, const std::string& psql,
                                          const std::string& shell) {
  if (psql == shell) return std::nullopt;
  const std::vector<std::string> a = splitLines(psql), b = splitLines(shell);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string left = i < a.size() ? a[i] : "<end>";
    const std::string right = i < b.size() ? b[i] : "<end>";
    if (left != right) return Difference{stream + " line " + std::to_string(i + 1), left, right};
  }
  return Difference{stream, "<same lines>", "<same lines>"};
}

// corpus/known_differences.txt: "SCRIPT PATH REASON...", PATH one of
// direct, pggate, both; # starts a comment line.
std::map<std::string, std::string> knownDifferences(bool direct) {
  std::map<std::string, std::string> known;
  std::ifstream in(corpusDir + "/known_differences.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string script, path, reason;
    words >> script >> path;
    std::getline(words, reason);
    if (path == "both" || path == (direct ? "direct" : "pggate")) known[script] = reason;
  }
  return known;
}

std::vector<std::string> corpusScripts() {
  std::vector<std::string> scripts;
  for (const auto& entry : fs::recursive_directory_iterator(corpusDir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sql") continue;
    const std::string relative = fs::relative(entry.path(), corpusDir).generic_string();
    if (relative == "setup.sql") continue;
    scripts.push_back(relative);
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

class ShellCorpus : public ShellTest {
 protected:
  // A program run in the corpus folder, so both name a script alike.
  ShellResult inCorpus(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c", "cd \"$0\" && exec \"$@\"", corpusDir, program});
    return runProgram("/bin/sh", args, "", {"PGOPTIONS", "PSQLRC", "LC_ALL=C.UTF-8", "PAGER"});
  }
  ShellResult psql(const std::string& database, std::vector<std::string> more) const {
    std::vector<std::string> args = {"-X", "-h", "127.0.0.1", "-p",
                                     std::to_string(env_.upstreamPort), "-U", env_.superuser,
                                     "-d", database};
    args.insert(args.end(), more.begin(), more.end());
    return inCorpus(env_.binDir + "/psql", args);
  }
  ShellResult pgshell(const std::string& database, const std::string& script) const {
    return inCorpus(PGSHELL_BIN, {"-X", "--host", env_.gatewayHost, "--port",
                                  std::to_string(env_.gatewayPort), "--dbname", database,
                                  "--user", env_.superuser, "-f", script});
  }
  // psql on the fixture's database, as the administrator of the copies.
  void admin(const std::string& sql) {
    ShellResult result = psql(env_.database, {"-q", "-v", "ON_ERROR_STOP=1", "-c", sql});
    ASSERT_EQ(result.status, 0) << sql << ": " << result.err;
  }
  void freshCopy() {
    admin("drop database if exists " + run_);
    admin("create database " + run_ + " template " + template_);
  }
  void SetUp() override {
    ShellTest::SetUp();
    const std::string suffix = std::to_string(::getpid());
    template_ = "corpus_setup_" + suffix;
    run_ = "corpus_run_" + suffix;
    admin("drop database if exists " + template_);
    admin("create database " + template_);
    ShellResult made = psql(template_, {"-q", "-v", "ON_ERROR_STOP=1", "-f", "setup.sql"});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  void TearDown() override {
    psql(env_.database, {"-q", "-c", "drop database if exists " + run_});
    psql(env_.database, {"-q", "-c", "drop database if exists " + template_});
  }

  std::string template_;
  std::string run_;
};

TEST_F(ShellCorpus, EveryScriptAsPsqlPrintsIt) {
  const std::vector<std::string> scripts = corpusScripts();
  ASSERT_FALSE(scripts.empty()) << "no scripts under " << corpusDir;
  const std::map<std::string, std::string> known = knownDifferences(env_.direct);
  const std::string path = env_.direct ? "direct" : "pggate";
  std::ostringstream report;
  size_t matching = 0;
  std::vector<std::string> unexpected, nowMatching;
  for (const std::string& script : scripts) {
    freshCopy();
    if (HasFatalFailure()) return;
    ShellResult reference = psql(run_, {"-f", script});
    ASSERT_NE(reference.status, 127) << "psql did not run: " << reference.err;
    ASSERT_NE(reference.status, 2) << script << ": psql could not connect: " << reference.err;
    freshCopy();
    if (HasFatalFailure()) return;
    ShellResult ours = pgshell(run_, script);
    std::optional<Difference> difference =
        firstDifference("stdout", reference.out, ours.out);
    if (!difference) {
      difference = firstDifference("stderr", reference.err, ours.err);
    }
    if (!difference && reference.status != ours.status) {
      difference = Difference{"exit status", std::to_string(reference.status),
                              std::to_string(ours.status)};
    }
    const auto listed = known.find(script);
    if (!difference) {
      ++matching;
      report << "  same    " << script << '\n';
      if (listed != known.end()) nowMatching.push_back(script);
      continue;
    }
    report << "  DIFFER  " << script << "  (" << difference->where << ")\n"
           << "      psql:    " << difference->psqlLine << '\n'
           << "      pgshell: " << difference->shellLine << '\n';
    if (listed == known.end()) unexpected.push_back(script);
  }
  const double share = 100.0 * static_cast<double>(matching) / static_cast<double>(scripts.size());
  report << "corpus on the " << path << " path: " << matching << " of " << scripts.size()
         << " scripts give psql's bytes (" << std::fixed << std::setprecision(1) << share
         << "%)\n";
  for (const std::string& script : nowMatching) {
    report << "  now the same, listed as differing: " << script << '\n';
  }
  std::cout << report.str();
  std::ofstream("shell-corpus-" + path + ".txt") << report.str();
  for (const std::string& script : unexpected) {
    ADD_FAILURE() << script << " differs from psql on the " << path
                  << " path and is not in corpus/known_differences.txt";
  }
}

}  // namespace
}  // namespace shelltest
