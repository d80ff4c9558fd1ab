// The facts the interactive prompt shows, from the session and the input.
#include <cstdlib>

#include "shell/interactive.h"
#include "shell/prompt.h"

namespace pgshell {

Session::ServerFacts Session::serverFacts() {
  if (serverFacts_) return *serverFacts_;
  // A result kept for \edit still holds the connection's cursor, and a failed
  // transaction refuses every query: asked later, then.
  if (!database_ || last_ || transactionFailed_) return ServerFacts{};
  ServerFacts facts;
  std::unique_ptr<pghost::RecordSet> records =
      database_.select("select current_setting('is_superuser'), pg_backend_pid()");
  if (records && records->next()) {
    facts.superuser = records->value(0).toString() == "on";
    facts.backendPid = records->value(1).toString();
  }
  serverFacts_ = facts;
  return facts;
}

std::string promptFor(Session& session, const StatementBuffer& buffer, bool inactiveBranch) {
  const ConnectionInfo& info = session.info();
  const Variables& variables = session.variables();
  PromptFacts facts;
  facts.connected = session.connected();
  facts.user = info.user;
  facts.database = info.database;
  facts.host = info.host;
  facts.port = info.port;
  const char* named = std::getenv("PGDATABASE");
  facts.defaultDatabase = named != nullptr && *named != '\0' ? named : info.user;
  const Session::ServerFacts server = session.serverFacts();
  facts.superuser = server.superuser;
  facts.backendPid = server.backendPid;
  using T = PromptFacts::Transaction;
  facts.transaction = session.transactionFailed() ? T::Failed
                      : session.transactionOpen() ? T::Open
                                                  : T::Idle;
  facts.continuing = buffer.pending();
  facts.within = buffer.within();
  facts.singleLine = session.variableIsOn("SINGLELINE");
  facts.inactiveBranch = inactiveBranch;
  facts.variable = [&variables](const std::string& name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  // Unset, the prompt is empty, as psql's (the session starts with psql's own).
  auto found = variables.find(facts.continuing ? "PROMPT2" : "PROMPT1");
  return found == variables.end() ? std::string() : expandPrompt(found->second, facts);
}

}  // namespace pgshell
