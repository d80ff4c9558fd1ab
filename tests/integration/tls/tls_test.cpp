// TLS on the direct path against real servers of one release ($PGTLS_MAJOR):
// one that takes TCP logins over TLS only (hostssl rules for SCRAM, md5 and
// cert), one without TLS, and one whose certificate has expired, all with
// certificates of a private authority made here by make_certs.sh. pgshell
// connects with the PG* settings a user would give, and pg_stat_ssl tells
// what the server saw.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/matrix/matrix_server.h"
#include "tests/integration/matrix/matrix_support.h"

namespace {

using pgmatrix::MatrixServer;
using pgmatrix::ProgramResult;

const char* const tlsKeys[] = {"PGSSLNEGOTIATION", "PGSSLCERTMODE", "PGSSLMODE",        "PGSSLROOTCERT",           "PGSSLCERT",
                               "PGSSLKEY",         "PGSSLCRL",                "PGSSLCRLDIR",
                               "PGSSLSNI",         "PGSSLMINPROTOCOLVERSION", "PGSSLMAXPROTOCOLVERSION",
                               "PGCHANNELBINDING", "PGPLUGIN_PROTOCOL",       "PGPASSWORD"};

const char sslQuery[] = "select ssl, version, current_user from pg_stat_ssl where pid = pg_backend_pid()";

std::string shellWord(const std::string& s) { return "'" + s + "'"; }

int tlsMajor() {
  const char* value = std::getenv("PGTLS_MAJOR");
  return value != nullptr ? std::atoi(value) : 15;
}

// The servers of this run, started once; a server that cannot start fails every test.
struct Servers {
  std::string certs;   // make_certs.sh's folder
  std::string home;    // an empty home, so no ~/.postgresql file of the machine counts
  MatrixServer tls, plain, expired;
  std::string error;
  bool expiredTried = false;

  bool startExpired() {
    if (!expiredTried) {
      expiredTried = true;
      std::string why;
      if (!expired.start(tlsMajor(), PGGATE_BIN, why,
                         "PGDEV_TLS_DIR=" + shellWord(certs + "/expired-server")))
        error = why;
    }
    return error.empty();
  }
};

Servers& servers() {
  static Servers* s = [] {
    auto* made = new Servers;
    char folder[] = "/tmp/pgtls-test.XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
      made->error = "cannot make a folder for the certificates";
      return made;
    }
    made->certs = std::string(folder) + "/certs";
    made->home = std::string(folder) + "/home";
    ::mkdir(made->home.c_str(), 0700);
    const std::string make = "bash " + shellWord(MAKE_CERTS) + " " + shellWord(made->certs) + " >&2";
    if (std::system(make.c_str()) != 0) {
      made->error = "make_certs.sh failed (is the openssl program installed?)";
      return made;
    }
    std::string why;
    if (!made->tls.start(tlsMajor(), PGGATE_BIN, why, "PGDEV_TLS_DIR=" + shellWord(made->certs)) ||
        !made->plain.start(tlsMajor(), PGGATE_BIN, why))
      made->error = why;
    return made;
  }();
  return *s;
}

// Stops the servers after the last test, so their folders go too.
class StopServers : public ::testing::Environment {
 public:
  void TearDown() override {
    Servers& s = servers();
    s.tls.stop();
    s.plain.stop();
    s.expired.stop();
    if (!s.certs.empty()) {
      std::string folder = s.certs.substr(0, s.certs.rfind('/'));
      std::system(("rm -rf " + shellWord(folder)).c_str());
    }
  }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new StopServers);

using Settings = std::map<std::string, std::string>;

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(servers().error.empty()) << servers().error;
    s_ = &servers();
  }

  std::string cert(const std::string& name) const { return s_->certs + "/" + name; }

  // pgshell --csv -t -c sql, with only `settings` of the TLS keys set and HOME empty.
  ProgramResult shell(const MatrixServer& server, const Settings& settings,
                      const std::string& user, const std::string& password = "",
                      const std::string& host = "localhost", const std::string& sql = sslQuery,
                      const std::string& database = "") {
    for (const char* key : tlsKeys) ::unsetenv(key);
    for (const auto& [key, value] : settings) ::setenv(key.c_str(), value.c_str(), 1);
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    if (settings.count("HOME") == 0) ::setenv("HOME", s_->home.c_str(), 1);
    std::vector<std::string> args = {"-h", host,   "-p", std::to_string(server.env().upstreamPort),
                                     "-U", user,   "-d",
                                     database.empty() ? server.env().database : database,
                                     "--csv", "-t"};
    // A long text goes in on standard input: one argument holds 128 kB at most.
    const bool onInput = password.empty() && sql.size() > 100000;
    if (!onInput) args.insert(args.end(), {"-c", sql});
    if (!password.empty()) args.push_back("--password-stdin");
    ProgramResult r = pgmatrix::runProgram(PGSHELL_BIN, args,
                                           onInput ? sql + ";\n" : password.empty() ? "" : password + "\n");
    for (const auto& [key, value] : settings) ::unsetenv(key.c_str());
    ::setenv("HOME", savedHome.c_str(), 1);
    return r;
  }
  ProgramResult scram(const MatrixServer& server, const Settings& settings,
                      const std::string& host = "localhost") {
    return shell(server, settings, server.env().pwUser, server.env().pwPassword, host);
  }

  Servers* s_ = nullptr;
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The acceptance line: verify-full with the private CA logs in over TLS 1.3.
TEST_F(Tls, VerifyFullWithTheRootCertificateLogsInOverTls13) {
  ProgramResult r = scram(s_->tls, {{"PGSSLMODE", "verify-full"}, {"PGSSLROOTCERT", cert("ca.crt")}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t,TLSv1.3," + s_->tls.env().pwUser + "\n") << r.err;
}

// Every sslmode against a server that takes TLS logins only and one without
// TLS: where it connects, whether the session is encrypted, and libpq's text
// where it refuses.
TEST_F(Tls, EverySslModeAgainstServersWithAndWithoutTls) {
  struct Case {
    const char* mode;
    bool tlsServer;
    const char* expect;   // the output, or a part of the error
    bool connects;
  };
  const Case cases[] = {
      {"disable", true, "no encryption", false},
      {"allow", true, "t,TLSv1.3,", true},
      {"prefer", true, "t,TLSv1.3,", true},
      {"require", true, "t,TLSv1.3,", true},
      {"verify-ca", true, "t,TLSv1.3,", true},
      {"verify-full", true, "t,TLSv1.3,", true},
      {"", true, "t,TLSv1.3,", true},   // prefer, the default
      {"disable", false, "f,,", true},
      {"allow", false, "f,,", true},
      {"prefer", false, "f,,", true},
      {"require", false, "server does not support SSL, but SSL was required", false},
      {"verify-ca", false, "server does not support SSL, but SSL was required", false},
      {"verify-full", false, "server does not support SSL, but SSL was required", false},
  };
  for (const Case& c : cases) {
    const MatrixServer& server = c.tlsServer ? s_->tls : s_->plain;
    SCOPED_TRACE(std::string(c.mode) + (c.tlsServer ? " against TLS only" : " against no TLS"));
    Settings settings = {{"PGSSLROOTCERT", cert("ca.crt")}};
    if (*c.mode) settings["PGSSLMODE"] = c.mode;
    ProgramResult r = scram(server, settings);
    if (c.connects) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.expect + server.env().pwUser + "\n") << r.err;
    } else {
      EXPECT_NE(r.status, 0) << r.out;
      EXPECT_TRUE(has(r.err, c.expect)) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

// What a certificate check refuses, with libpq's words: never a plaintext
// session instead (require and above), nor for prefer a silent downgrade the
// hostssl-only server would take.
TEST_F(Tls, CertificateChecksRefuse) {
  struct Case {
    const char* name;
    Settings settings;
    std::string host;
    bool expiredServer;
    std::string error;
  };
  const Case cases[] = {
      {"a wrong CA, verify-ca", {{"PGSSLMODE", "verify-ca"}, {"PGSSLROOTCERT", cert("other-ca.crt")}},
       "localhost", false, "certificate verify failed"},
      {"a wrong CA, verify-full",
       {{"PGSSLMODE", "verify-full"}, {"PGSSLROOTCERT", cert("other-ca.crt")}}, "localhost", false,
       "certificate verify failed"},
      {"a wrong CA given is checked under require too",
       {{"PGSSLMODE", "require"}, {"PGSSLROOTCERT", cert("other-ca.crt")}}, "localhost", false,
       "certificate verify failed"},
      {"a wrong host name", {{"PGSSLMODE", "verify-full"}, {"PGSSLROOTCERT", cert("ca.crt")}},
       "127.0.0.1", false,
       "server certificate for \"localhost\" (and 1 other name) does not match host name "
       "\"127.0.0.1\""},
      {"an expired certificate", {{"PGSSLMODE", "verify-ca"}, {"PGSSLROOTCERT", cert("ca.crt")}},
       "localhost", true, "certificate verify failed: certificate has expired"},
      {"no root certificate file for verify-ca", {{"PGSSLMODE", "verify-ca"}}, "localhost", false,
       "/.postgresql/root.crt\" does not exist"},
      {"a minimum version above the maximum",
       {{"PGSSLMODE", "require"}, {"PGSSLMINPROTOCOLVERSION", "TLSv1.3"},
        {"PGSSLMAXPROTOCOLVERSION", "TLSv1.2"}},
       "localhost", false, "invalid SSL protocol version range"},
      {"an unknown sslmode", {{"PGSSLMODE", "verify"}}, "localhost", false,
       "invalid sslmode value: \"verify\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expiredServer) {
      ASSERT_TRUE(s_->startExpired()) << s_->error;
    }
    const MatrixServer& server = c.expiredServer ? s_->expired : s_->tls;
    ProgramResult r = scram(server, c.settings, c.host);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.err, c.error)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The expired certificate is taken where nothing is verified: require with no root file.
  ASSERT_TRUE(s_->startExpired()) << s_->error;
  ProgramResult r = scram(s_->expired, {{"PGSSLMODE", "require"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "t,TLSv1.3,")) << r.out;
}

// The root certificate and the client certificate from ~/.postgresql, as libpq finds them.
TEST_F(Tls, DefaultFilesUnderTheHomeFolder) {
  const std::string home = s_->certs + "/home-with-files";
  const std::string folder = home + "/.postgresql";
  ASSERT_EQ(std::system(("mkdir -p " + shellWord(folder) + " && cp " + shellWord(cert("ca.crt")) + " " +
                         shellWord(folder + "/root.crt") + " && cp -p " + shellWord(cert("client.crt")) +
                         " " + shellWord(folder + "/postgresql.crt") + " && cp -p " +
                         shellWord(cert("client.key")) + " " + shellWord(folder + "/postgresql.key"))
                            .c_str()),
            0);
  ProgramResult r = scram(s_->tls, {{"PGSSLMODE", "verify-full"}, {"HOME", home}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "t,TLSv1.3,")) << r.out;
  r = shell(s_->tls, {{"PGSSLMODE", "verify-full"}, {"HOME", home}}, s_->tls.env().certUser);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t,TLSv1.3," + s_->tls.env().certUser + "\n") << r.err;
}

// A `cert` login with PGSSLCERT/PGSSLKEY; a key others can read is refused
// before anything is sent with it, and no certificate means no login.
TEST_F(Tls, CertificateLogin) {
  const std::string user = s_->tls.env().certUser;
  ProgramResult r = shell(s_->tls,
                          {{"PGSSLMODE", "verify-full"}, {"PGSSLROOTCERT", cert("ca.crt")},
                           {"PGSSLCERT", cert("client.crt")}, {"PGSSLKEY", cert("client.key")}},
                          user);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t,TLSv1.3," + user + "\n") << r.err;

  r = shell(s_->tls,
            {{"PGSSLMODE", "require"}, {"PGSSLCERT", cert("client.crt")},
             {"PGSSLKEY", cert("client-loose.key")}},
            user);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "private key file \"" + cert("client-loose.key") +
                             "\" has group or world access"))
      << r.err;

  r = shell(s_->tls, {{"PGSSLMODE", "require"}, {"PGSSLCERT", cert("client.crt")},
                      {"PGSSLKEY", cert("no-such.key")}},
            user);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "certificate present, but not private key file")) << r.err;

  // An encrypted key opens with sslpassword, and without it fails at once
  // (never a prompt on the terminal from inside the plugin).
  const Settings locked = {{"PGSSLMODE", "require"}, {"PGSSLCERT", cert("client.crt")},
                           {"PGSSLKEY", cert("client-locked.key")}};
  r = shell(s_->tls, locked, user, "", "localhost", sslQuery,
            "dbname=" + s_->tls.env().database + " sslpassword='key secret'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t,TLSv1.3," + user + "\n") << r.err;
  r = shell(s_->tls, locked, user);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "could not load private key file")) << r.err;

  // sslcertmode: disable never sends the certificate; require insists that the
  // server asked for one (it does: it has a CA file) and got one.
  const Settings withCert = {{"PGSSLMODE", "require"}, {"PGSSLCERT", cert("client.crt")},
                             {"PGSSLKEY", cert("client.key")}};
  Settings mode = withCert;
  mode["PGSSLCERTMODE"] = "require";
  r = shell(s_->tls, mode, user);
  EXPECT_EQ(r.status, 0) << r.err;
  mode["PGSSLCERTMODE"] = "disable";
  r = shell(s_->tls, mode, user);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "certificate")) << r.err;
  r = scram(s_->tls, {{"PGSSLMODE", "require"}, {"PGSSLCERTMODE", "require"}});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "server accepted connection without a valid SSL certificate")) << r.err;
  r = scram(s_->plain, {{"PGSSLCERTMODE", "require"}});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "server did not request an SSL certificate")) << r.err;

  r = shell(s_->tls, {{"PGSSLMODE", "require"}}, user);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "certificate authentication failed") || has(r.err, "connection requires a valid client certificate"))
      << r.err;
}

// md5 over TLS logs in; channel binding required takes SCRAM-SHA-256-PLUS,
// and is refused where it cannot be had: without TLS, or for md5.
TEST_F(Tls, ChannelBinding) {
  const Settings bound = {{"PGSSLMODE", "require"}, {"PGCHANNELBINDING", "require"}};
  ProgramResult r = scram(s_->tls, bound);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "t,TLSv1.3,")) << r.out;

  for (const char* binding : {"disable", "prefer"}) {
    SCOPED_TRACE(binding);
    r = scram(s_->tls, {{"PGSSLMODE", "require"}, {"PGCHANNELBINDING", binding}});
    EXPECT_EQ(r.status, 0) << r.err;
  }

  const pgtest::DevDbEnv& env = s_->tls.env();
  r = shell(s_->tls, {{"PGSSLMODE", "require"}}, env.md5User, env.md5Password);
  EXPECT_EQ(r.status, 0) << r.err;
  r = shell(s_->tls, bound, env.md5User, env.md5Password);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "channel binding required but not supported by server's authentication request"))
      << r.err;

  r = scram(s_->plain, {{"PGCHANNELBINDING", "require"}});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "channel binding required, but SSL not in use")) << r.err;
  r = scram(s_->plain, {{"PGCHANNELBINDING", "prefer"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "f,,"+ s_->plain.env().pwUser + "\n");
}

// sslnegotiation=direct: TLS from the first byte, with ALPN; servers from 17
// on take it, older ones end the connection and nothing goes on in plaintext.
TEST_F(Tls, DirectNegotiation) {
  const Settings direct = {{"PGSSLNEGOTIATION", "direct"}, {"PGSSLMODE", "verify-full"},
                           {"PGSSLROOTCERT", cert("ca.crt")}, {"PGCHANNELBINDING", "require"}};
  ProgramResult r = scram(s_->tls, direct);
  if (tlsMajor() >= 17) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "t,TLSv1.3," + s_->tls.env().pwUser + "\n") << r.err;
  } else {
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.err, "SSL")) << r.err;
  }
  r = scram(s_->tls, {{"PGSSLNEGOTIATION", "direct"}});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "weak sslmode \"prefer\" may not be used with sslnegotiation=direct"))
      << r.err;
}

// A wrong password over TLS is the server's refusal, as in plaintext; prefer
// does not then try plaintext against a hostssl-only server and hide it.
TEST_F(Tls, AWrongPasswordIsTheServersRefusal) {
  ProgramResult r = shell(s_->tls, {{"PGSSLMODE", "require"}}, s_->tls.env().pwUser, "wrong");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "password authentication failed")) << r.err;
}

// Rows, a large value and many statements over TLS read as in plaintext.
TEST_F(Tls, ResultsOverTlsReadAsInPlaintext) {
  const std::string sql =
      "select n, repeat('x', 70000) = repeat('x', 70000), md5(repeat(n::text, 50000)) "
      "from generate_series(1, 300) n order by n";
  ProgramResult overTls = shell(s_->tls, {{"PGSSLMODE", "require"}}, "postgres", "", "localhost", sql);
  ProgramResult plain = shell(s_->plain, {{"PGSSLMODE", "disable"}}, "postgres", "", "localhost", sql);
  EXPECT_EQ(overTls.status, 0) << overTls.err;
  EXPECT_EQ(overTls.out, plain.out);
  EXPECT_EQ(std::count(overTls.out.begin(), overTls.out.end(), '\n'), 300);
  ProgramResult large = shell(s_->tls, {{"PGSSLMODE", "require"}}, "postgres", "", "localhost",
                              "select length(string_agg(md5(n::text), '')) from generate_series(1, 200000) n");
  EXPECT_EQ(large.status, 0) << large.err;
  EXPECT_EQ(large.out, "6400000\n");
  ProgramResult sent = shell(s_->tls, {{"PGSSLMODE", "require"}}, "postgres", "", "localhost",
                             "select length('" + std::string(3000000, 'z') + "')");
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "3000000\n");
}

}  // namespace
