// The three ways to a connected database.
#include "shell/connect.h"

namespace pgshell {

// Opens the session's database in one of three ways: a stored data source when one is named,
// whatever the connect mode, else the runtime's open method, else a database object that is filled
// in and then connected. The info is set before each attempt, so a failed result still tells what
// was tried. After a failure the database handle stays empty and the error fields hold the reason.
ConnectResult connectDatabase(pghost::Runtime& runtime, const Options& options,
                              const std::string& password) {
  ConnectResult result;
  result.info = ConnectionInfo{options.host,
                               options.port,
                               options.dbname,
                               options.user,
                               options.connectMode == ConnectMode::Object ? "object" : "function",
                               options.connectionKeys};
  std::string error;
  if (options.dataSource) {
    // Replaces the info built from the options, as host, port, user and keys play no part here;
    // nor does the password.
    result.info =
        ConnectionInfo{"", 0, *options.dataSource, "", "data source " + *options.dataSource, {}};
    result.database = runtime.openDataSource(*options.dataSource, &error);
    if (!result.database) {
      result.errorCode = connectFailedCode;
      result.errorMessage = error.empty() ? "the data source made no connection" : error;
    }
    return result;
  }
  if (options.connectMode == ConnectMode::Function) {
    std::vector<std::pair<std::string, std::string>> keys = {
        {"fallback_application_name", "pgshell"}};
    keys.insert(keys.end(), options.connectionKeys.begin(), options.connectionKeys.end());
    result.database = runtime.openPostgreSQLDatabase(options.host, options.port, options.dbname,
                                                     options.user, password, &error, keys);
    if (!result.database) {
      // The method hands back no text of its own; the runtime's says what it saw.
      result.errorCode = connectFailedCode;
      result.errorMessage = error.empty() ? "OpenPostgreSQLDatabase made no connection" : error;
    }
    return result;
  }
  pghost::Database database = runtime.newPostgreSQLDatabase(&error);
  // Without an object there is no errorCode() to ask, so the shell's own code goes with the
  // runtime's text.
  if (!database) {
    result.errorCode = shellErrorCode;
    result.errorMessage = error;
    return result;
  }
  database.setHost(options.host);
  database.setDatabaseName(options.dbname);
  database.setUserName(options.user);
  database.setPassword(password);
  database.setPort(options.port);
  // As psql names itself to the server unless told another name.
  database.setSetting("fallback_application_name", "pgshell");
  // Runs after the default above, so a fallback_application_name among the user's keys is set
  // later than "pgshell". A refused key ends the attempt before connect() is called.
  for (const auto& [key, value] : options.connectionKeys) {
    if (!database.setSetting(key, value)) {
      result.errorCode = shellErrorCode;
      result.errorMessage = "invalid connection option \"" + key + "\"";
      return result;
    }
  }
  if (!database.connect()) {
    // Code and text must be taken from the local object here, since it is not handed to the caller
    // on failure.
    result.errorCode = database.errorCode();
    result.errorMessage = database.errorMessage();
    return result;
  }
  result.database = std::move(database);
  return result;
}

}  // namespace pgshell
