// pgshell's command line and its defaults.
#include "shell/options.h"

#include <gtest/gtest.h>

#include <map>

namespace pgshell {
namespace {

// Command lines are run through parseOptions with a made-up environment and login name, so the
// results do not depend on the machine running the tests. The helper's lookup answers from a map
// and returns nothing for a name that is absent. The tests then follow a setting from its sources,
// which are the environment, connection strings, options and bare arguments, to the field it ends
// in, and check which source wins. Mistakes come back as text in error, so tests of refused input
// read that field and leave the options alone.
OptionsResult parse(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {},
                    const std::string& loginName = "") {
  return parseOptions(
      arguments,
      [&](const char* name) -> std::optional<std::string> {
        // The lookup borrows the map by reference, which is enough because the map outlives the
        // call to parseOptions.
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
      },
      loginName);
}

TEST(Options, DefaultsComeFromTheEnvironment) {
  Options plain = parse({}, {{"USER", "ada"}}).options;
  EXPECT_EQ(plain.host, "localhost");
  EXPECT_EQ(plain.port, 5432);
  EXPECT_EQ(plain.user, "ada");
  // No database was named anywhere, so the user's name stands in for it.
  EXPECT_EQ(plain.dbname, "ada");
  EXPECT_EQ(plain.connectMode, ConnectMode::Object);
  EXPECT_EQ(plain.format, OutputFormat::Aligned);
  EXPECT_TRUE(plain.scripts.empty());

  Options gate = parse({}, {{"USER", "ada"}, {"PGGATE_HOST", "127.0.0.1"}, {"PGGATE_PORT", "33003"}}).options;
  EXPECT_EQ(gate.host, "127.0.0.1");
  EXPECT_EQ(gate.port, 33003);
}

TEST(Options, EveryOptionInBothSpellings) {
  // The environment's port of 1 is there to lose: 6000 from the command line must replace it.
  OptionsResult result = parse({"--host", "h", "--port=6000", "--dbname", "d", "--user=u", "--password-stdin",
                                "--connect", "function", "--datasource", "sales", "--plugin", "/p.so", "--json",
                                "-c", "select 1", "-f", "file.sql", "-c", "\\dt"},
                               {{"PGGATE_PORT", "1"}});
  // The remaining checks make sense only for a line that was accepted, so a reason given here ends
  // the test and is printed.
  ASSERT_EQ(result.error, "");
  const Options& o = result.options;
  EXPECT_EQ(o.host, "h");
  EXPECT_EQ(o.port, 6000);
  EXPECT_EQ(o.dbname, "d");
  EXPECT_EQ(o.user, "u");
  EXPECT_TRUE(o.passwordStdin);
  EXPECT_EQ(o.connectMode, ConnectMode::Function);
  EXPECT_EQ(o.dataSource, "sales");
  EXPECT_EQ(o.pluginPath, "/p.so");
  EXPECT_EQ(o.format, OutputFormat::Json);
  // Commands and files share one list in the order written, since a run has to keep -c, -f, -c in
  // sequence.
  ASSERT_EQ(o.scripts.size(), 3u);
  EXPECT_EQ(o.scripts[0].kind, Script::Kind::Command);
  EXPECT_EQ(o.scripts[0].text, "select 1");
  EXPECT_EQ(o.scripts[1].kind, Script::Kind::File);
  EXPECT_EQ(o.scripts[2].text, "\\dt");
  // The user given on the command line also names the database.
  EXPECT_EQ(parse({"--user", "bob"}).options.dbname, "bob");
  EXPECT_TRUE(parse({"--help"}).options.help);
  EXPECT_TRUE(parse({"--version"}).options.version);
  EXPECT_EQ(parse({"--csv"}).options.format, OutputFormat::Csv);
  EXPECT_EQ(parse({"--html"}).options.format, OutputFormat::Html);
  // In the group -tHc the c comes last and takes the next argument as its command, while t and H
  // are plain flags.
  EXPECT_EQ(parse({"-tHc", "select 1"}).options.format, OutputFormat::Html);
}

TEST(Options, TimeoutsInSeconds) {
  Options plain = parse({}).options;
  EXPECT_EQ(plain.connectTimeoutSeconds, 30);
  EXPECT_EQ(plain.readTimeoutSeconds, 0);
  // Zero is inside the accepted range, not a mistake, and is also the default for reading.
  Options set = parse({"--connect-timeout", "5", "--read-timeout=0"}).options;
  EXPECT_EQ(set.connectTimeoutSeconds, 5);
  EXPECT_EQ(set.readTimeoutSeconds, 0);
  EXPECT_EQ(parse({"--read-timeout", "120"}).options.readTimeoutSeconds, 120);
  // The bad values sit around the limits: -1 is just below, 86401 just above, and 99999999999 does
  // not fit a 32-bit integer, so it must be refused rather than wrapped into the range.
  for (const char* bad : {"-1", "1.5", "", "x", "86401", "99999999999"}) {
    OptionsResult r = parse({"--connect-timeout", bad});
    // The full reason also quotes the refused value, so only the shared first part is searched
    // for.
    EXPECT_NE(r.error.find("--connect-timeout needs a number of seconds from 0 to 86400"), std::string::npos)
        << bad << ": " << r.error;
  }
}

TEST(Options, MistakesAreRefusedWithAReason) {
  // Port 0 and port 65536 are the first values outside the range on either side. Several rows are
  // valid words in a wrong combination, such as a flag given a value, two ways to supply a
  // password, or a third bare argument.
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "0"},          {"--port", "65536"},   {"--port", "12ab"}, {"--port"},
      {"--connect", "socket"},  {"--nosuch"},          {"-c"},             {"--json=yes"},
      {"--password-stdin", "-W"}, {"db", "user", "extra"},
      {"-v", "NOEQUALS"},       {"-v", "=x"},
      {"-d", "postgresql://ada:secret@h/db"}, {"-d", "postgresql://h:99999/db"},
      {"-d", "postgresql://h/db?nokey=1"}, {"-d", "postgresql://h/d%zzb"},
      {"-d", "host=h password=secret"},   {"-d", "host=h nokey=1"}, {"-d", "port=x"},
  };
  // This loop asks only that some reason be given; exact wordings are checked separately. Each row
  // has at least one argument, which makes arguments[0] valid as the label.
  for (const auto& arguments : cases) EXPECT_NE(parse(arguments).error, "") << arguments[0];
  // An option at the end of the line has no value to take.
  for (const char* name : {"--host", "-h", "--user", "-U", "--datasource", "--plugin", "--port", "--connect",
                           "--read-timeout"})
    EXPECT_EQ(parse({name}).error, std::string(name) + " needs a value");
  // A refused value is named in the reason.
  EXPECT_EQ(parse({"-p", "12ab"}).error, "--port needs a port number from 1 to 65535, not \"12ab\"");
  EXPECT_EQ(parse({"--connect=socket"}).error, "--connect takes object or function, not \"socket\"");
  // A bad port in the environment is an error even when the command line is empty.
  EXPECT_NE(parse({}, {{"PGGATE_PORT", "port"}}).error, "");
}

// The reasons as a person reads them, each naming the option as it was written.
TEST(Options, ReasonsNameTheOptionAsWritten) {
  // The environment is part of a case because some reasons name a variable, not an option.
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string error;
  } cases[] = {
      {{"--read-timeout", "99999"}, {}, "--read-timeout needs a number of seconds from 0 to 86400, not \"99999\""},
      {{"--connect-timeout=-1"}, {}, "--connect-timeout needs a number of seconds from 0 to 86400, not \"-1\""},
      {{"-v", "x"}, {}, "-v needs NAME=VALUE, not \"x\""},
      {{"--variable", "=y"}, {}, "--variable needs NAME=VALUE, not \"=y\""},
      {{"--set=z"}, {}, "--set needs NAME=VALUE, not \"z\""},
      {{"--json=1"}, {}, "--json takes no value"},
      {{"--tuples-only=on"}, {}, "--tuples-only takes no value"},
      {{"-Aj"}, {}, "unknown option \"-Aj\"; see pgshell --help"},
      {{"-Atc"}, {}, "-c needs a value"},
      {{"-P", "=x"}, {}, "--pset needs NAME[=VALUE], not \"=x\""},
      {{"-AV"}, {}, "unknown option \"-AV\"; see pgshell --help"},   // -V groups with no flag
      {{"-"}, {}, "unknown option \"-\"; see pgshell --help"},
      {{"a", "b", "c"}, {}, "too many arguments: \"c\"; see pgshell --help"},
      {{"--password-stdin", "-W"}, {}, "--password-stdin and --password cannot be used together"},
      {{"-tW", "--password-stdin"}, {}, "--password-stdin and --password cannot be used together"},
      {{}, {{"PGPORT", "abc"}}, "PGPORT is not a port number: \"abc\""},
      // The environment is read first: a bad port there wins over the options.
      {{"--nosuch"}, {{"PGGATE_PORT", "0"}}, "PGGATE_PORT is not a port number: \"0\""},
  };
  for (const Case& c : cases) {
    // The expected text is the label here, since one row has no arguments to name. One unknown
    // letter rejects a whole group, so -Aj is quoted in full, but a missing value is blamed on the
    // single letter: -Atc gives "-c needs a value".
    EXPECT_EQ(parse(c.arguments, c.environment).error, c.error) << c.error;
  }
}

// -d takes a connection string or a URI with parameters, as psql does: the
// four values pgshell keeps are taken out, every other key goes along.
TEST(Options, ConnectionStringsAndUriParameters) {
  Options words = parse({"-d", "host=a,b port=5433,5434 dbname=shop sslmode=verify-full "
                               "target_session_attrs=read-write", "-U", "ann"}).options;
  // A host list stays whole in host, commas included.
  EXPECT_EQ(words.host, "a,b");
  // The port field holds one number, so it gets the first of the list; the full "5433,5434" goes
  // along in connectionKeys, where the second host's port would otherwise be lost.
  EXPECT_EQ(words.port, 5433);
  EXPECT_EQ(words.dbname, "shop");
  EXPECT_EQ(words.user, "ann");
  EXPECT_EQ(words.connectionKeys,
            (std::vector<std::pair<std::string, std::string>>{
                {"port", "5433,5434"}, {"sslmode", "verify-full"}, {"target_session_attrs", "read-write"}}));
  // The parameters after the question mark land in connectionKeys in the order written, while user
  // and database from the URI fill their own fields and are not repeated there.
  Options uri = parse({"postgresql://bob@h/sales?application_name=app&connect_timeout=5"}).options;
  EXPECT_EQ(uri.user, "bob");
  EXPECT_EQ(uri.dbname, "sales");
  EXPECT_EQ(uri.connectionKeys, (std::vector<std::pair<std::string, std::string>>{
                                    {"application_name", "app"}, {"connect_timeout", "5"}}));
  // The reason names the ways that do work, so it is compared word for word.
  EXPECT_EQ(parse({"-d", "host=h password=secret"}).error,
            "a password in the connection string is refused (it would show in the process list); "
            "use -W, --password-stdin, PGPASSWORD or the password file");
  EXPECT_EQ(parse({"-d", "host=h nokey=1"}).error, "invalid connection option \"nokey\"");
}

// psql's habits: short options (with the value attached or not), the URI,
// the database and user in place, the PG variables after pggate's own.
// psql's options for the run, alone and written together as getopt reads
// them: a letter that takes a value ends the group.
TEST(Options, PsqlRunOptionsAndBundles) {
  // Two groups end in a letter that takes a value: -qAtc takes "select 1", and -1xwXU takes ada. A
  // value may also be attached, as in -Pfooter and -R;, and -aebEsS is six flags in a row.
  Options bundled = parse({"-qAtc", "select 1", "-1xwXU", "ada", "-P", "border=2", "-Pfooter",
                           "-F", ",", "-R;", "-o", "out.txt", "-L", "log.txt", "-aebEsS"})
                        .options;
  EXPECT_TRUE(bundled.quiet);
  EXPECT_EQ(bundled.format, OutputFormat::Unaligned);
  EXPECT_TRUE(bundled.tuplesOnly);
  ASSERT_EQ(bundled.scripts.size(), 1u);
  EXPECT_EQ(bundled.scripts[0].text, "select 1");
  EXPECT_TRUE(bundled.singleTransaction);
  EXPECT_TRUE(bundled.expanded);
  EXPECT_TRUE(bundled.noPassword);
  EXPECT_TRUE(bundled.noStartupFile);
  EXPECT_EQ(bundled.user, "ada");
  using Setting = std::pair<std::string, std::optional<std::string>>;
  // The separators from -F and -R join the -P settings in one list, in command-line order. The
  // footer setting has no value at all, which is kept distinct from an empty one.
  EXPECT_EQ(bundled.printSettings,
            (std::vector<Setting>{{"border", "2"}, {"footer", std::nullopt}, {"fieldsep", ","},
                                  {"recordsep", ";"}}));
  EXPECT_EQ(bundled.outputFile, "out.txt");
  EXPECT_EQ(bundled.logFile, "log.txt");
  // The echo flags set psql's variables; the last ECHO wins as the last -v does.
  using Variable = std::pair<std::string, std::string>;
  // Repeated names are not merged: all three ECHO entries stay, so whoever applies the list must
  // go from front to back for the last to win.
  EXPECT_EQ(bundled.variables,
            (std::vector<Variable>{{"ECHO", "all"}, {"ECHO", "queries"}, {"ECHO", "errors"},
                                   {"ECHO_HIDDEN", "on"}, {"SINGLESTEP", "on"},
                                   {"SINGLELINE", "on"}}));
  // In --pset=null=N the first equals sign ends the option's name and the second ends the
  // setting's, giving null the value N.
  Options longForms = parse({"--single-transaction", "--expanded", "--pset=null=N",
                             "--field-separator=|", "--record-separator", "\n", "--output=o",
                             "--log-file", "l", "--echo-all", "--no-password", "--no-psqlrc"})
                          .options;
  EXPECT_TRUE(longForms.singleTransaction && longForms.expanded && longForms.noPassword &&
              longForms.noStartupFile);
  // The three are null and the two separators; the long separator options are stored as print
  // settings like their short forms.
  EXPECT_EQ(longForms.printSettings.size(), 3u);
  EXPECT_EQ(longForms.outputFile, "o");
  // -l lists the databases in place of the commands.
  Options list = parse({"-l", "-c", "select 1"}).options;
  // The -c command is dropped although it comes after -l, leaving \l as the only script.
  ASSERT_EQ(list.scripts.size(), 1u);
  EXPECT_EQ(list.scripts[0].text, "\\l");
}

TEST(Options, PsqlShortOptionsUriAndVariables) {
  Options shortForm = parse({"-h", "db.example", "-p5433", "-U", "ada", "-d", "books", "-At", "-X"}).options;
  EXPECT_EQ(shortForm.host, "db.example");
  EXPECT_EQ(shortForm.port, 5433);
  EXPECT_EQ(shortForm.user, "ada");
  EXPECT_EQ(shortForm.dbname, "books");
  EXPECT_EQ(shortForm.format, OutputFormat::Unaligned);
  EXPECT_TRUE(shortForm.tuplesOnly);

  // The URI's user wins over USER from the environment, and %20 in the database name is decoded to
  // a blank.
  Options uri = parse({"postgresql://bob@10.0.0.9:6000/sales%20db"}, {{"USER", "ada"}}).options;
  EXPECT_EQ(uri.user, "bob");
  EXPECT_EQ(uri.host, "10.0.0.9");
  EXPECT_EQ(uri.port, 6000);
  EXPECT_EQ(uri.dbname, "sales db");
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
  // not part of the host that is stored.
  Options ipv6 = parse({"-d", "postgres://[::1]:7000/x", "-U", "carl"}).options;
  EXPECT_EQ(ipv6.host, "::1");
  EXPECT_EQ(ipv6.port, 7000);
  EXPECT_EQ(ipv6.user, "carl") << "an option after the URI wins";
  Options noDb = parse({"postgresql://dora@h"}).options;
  EXPECT_EQ(noDb.dbname, "dora") << "without a database in the URI, the user's";

  // Of two bare arguments the first is the database and the second the user.
  Options positional = parse({"books", "ada"}).options;
  EXPECT_EQ(positional.dbname, "books");
  EXPECT_EQ(positional.user, "ada");

  // Where each default comes from, first to last.
  const std::map<std::string, std::string> all = {
      {"PGGATE_HOST", "gate"}, {"PGHOST", "pghost"}, {"PGGATE_PORT", "1111"}, {"PGPORT", "2222"},
      {"PGUSER", "pguser"},    {"USER", "unix"},     {"PGDATABASE", "pgdb"},  {"PGPASSWORD", "pw"}};
  // With all the variables set, the PGGATE names beat the PG ones for host and port, PGUSER beats
  // USER, and PGDATABASE beats falling back to the user's name.
  Options gate = parse({}, all).options;
  EXPECT_EQ(gate.host, "gate");
  EXPECT_EQ(gate.port, 1111);
  EXPECT_EQ(gate.user, "pguser");
  EXPECT_EQ(gate.dbname, "pgdb");
  EXPECT_EQ(gate.password, "pw");
  // With the stronger names removed, the next source in line is used: PGHOST, PGPORT and USER, and
  // the database follows the user again.
  Options pg = parse({}, {{"PGHOST", "pghost"}, {"PGPORT", "2222"}, {"USER", "unix"}}).options;
  EXPECT_EQ(pg.host, "pghost");
  EXPECT_EQ(pg.port, 2222);
  EXPECT_EQ(pg.user, "unix");
  EXPECT_EQ(pg.dbname, "unix");
  Options login = parse({}, {}, "loginname").options;
  EXPECT_EQ(login.user, "loginname") << "USER unset: the login name, never no user";
  EXPECT_NE(parse({}, {{"PGPORT", "x"}}).error.find("PGPORT"), std::string::npos);

  Options vars = parse({"-v", "ON_ERROR_STOP=1", "--set=name=a=b"}).options;
  // The size is asserted before indexing, as reading past the end of a vector is undefined.
  ASSERT_EQ(vars.variables.size(), 2u);
  EXPECT_EQ(vars.variables[0], (std::pair<std::string, std::string>{"ON_ERROR_STOP", "1"}));
  // Only the first equals sign inside NAME=VALUE splits it, so name=a=b gives name the value a=b.
  EXPECT_EQ(vars.variables[1], (std::pair<std::string, std::string>{"name", "a=b"}));
}

}  // namespace
}  // namespace pgshell
