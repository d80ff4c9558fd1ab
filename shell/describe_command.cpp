// Dispatch of the describe family by its letters.
#include "shell/describe_command.h"

#include "shell/describe_foreign.h"
#include "shell/describe_lists.h"
#include "shell/describe_objects.h"
#include "shell/describe_partitions.h"
#include "shell/describe_relation.h"
#include "shell/describe_replication.h"
#include "shell/describe_routines.h"
#include "shell/describe_source.h"
#include "shell/describe_text_search.h"
#include "shell/session.h"

namespace pgshell {

// Picks the handler by comparing the letters, case included, from top to bottom; the first match
// returns. Most tests want the whole text, a few only its beginning, so a new command must stand
// before a broader test that would also take it. Handlers that can show several tables also get
// `before`; the others return their single outcome.
Outcome runDescribe(Catalog& catalog, const DescribeRequest& request,
                    std::vector<Outcome>& before) {
  const std::string& l = request.letters;
  if (l == "d") {
    // A bare \d lists tables, views, materialized views, sequences and foreign tables; 'i' is
    // absent, so indexes are not shown.
    if (request.patterns.empty()) return listRelations(catalog, request, "tvmsE");
    return describeRelations(catalog, request, before);
  }
  // The size test guards l[1]. Only the second letter is checked, and all letters after the 'd' go
  // on as kinds: "dti" lists tables and indexes with "ti". Case keeps the foreign-data commands
  // out: "des" has a small 'e', which is not in the set.
  if (l.size() > 1 && l[0] == 'd' && std::string_view("tivmsE").find(l[1]) != std::string::npos)
    return listRelations(catalog, request, l.substr(1));
  if (l == "dn") return listSchemas(catalog, request);
  // A prefix test, so letters after "df" also come here; the request goes along whole and still
  // carries them.
  if (l.rfind("df", 0) == 0) return listFunctions(catalog, request);
  if (l == "do") return listOperators(catalog, request);
  if (l == "da") return listAggregates(catalog, request);
  // Also a prefix test. The capital P keeps it apart from "dp", the privileges further down.
  if (l.rfind("dP", 0) == 0) return listPartitioned(catalog, request);
  if (l == "dX") return listExtendedStatistics(catalog, request);
  if (l == "dew") return listForeignDataWrappers(catalog, request);
  if (l == "des") return listForeignServers(catalog, request);
  if (l == "deu") return listUserMappings(catalog, request);
  if (l == "det") return listForeignTables(catalog, request);
  // The verbose forms of "dFp" and "dF" must be tested before their plain forms below, which do
  // not look at the flag and would take them.
  if (l == "dFp" && request.verbose) return describeTextSearchParsers(catalog, request, before);
  if (l == "dF" && request.verbose)
    return describeTextSearchConfigurations(catalog, request, before);
  if (l == "dF") return listTextSearchConfigurations(catalog, request);
  if (l == "dFd") return listTextSearchDictionaries(catalog, request);
  if (l == "dFp") return listTextSearchParsers(catalog, request);
  if (l == "dFt") return listTextSearchTemplates(catalog, request);
  if (l == "dO") return listCollations(catalog, request);
  if (l == "dAc") return listOperatorClasses(catalog, request);
  if (l == "dAf") return listOperatorFamilies(catalog, request);
  if (l == "drds") return listRoleSettings(catalog, request);
  if (l == "dT") return listTypes(catalog, request);
  if (l == "dD") return listDomains(catalog, request);
  if (l == "db") return listTablespaces(catalog, request);
  // PostgreSQL keeps users and groups alike as roles, so both commands give the same list.
  if (l == "du" || l == "dg") return listRoles(catalog, request);
  if (l == "dx") {
    // The verbose flag changes the command here, from a list of extensions to the objects of each
    // one, which may need several tables.
    return request.verbose ? listExtensionObjects(catalog, request, before)
                           : listExtensions(catalog, request);
  }
  if (l == "dc") return listConversions(catalog, request);
  if (l == "dC") return listCasts(catalog, request);
  if (l == "dy") return listEventTriggers(catalog, request);
  if (l == "dl") return listLargeObjects(catalog, request);
  if (l == "dL") return listLanguages(catalog, request);
  if (l == "dA") return listAccessMethods(catalog, request);
  if (l == "ddp") return listDefaultPrivileges(catalog, request);
  if (l == "dd") return listDescriptions(catalog, request);
  if (l == "dconfig") return listSettings(catalog, request);
  if (l == "dRp") {
    return request.verbose ? describePublications(catalog, request, before)
                           : listPublications(catalog, request);
  }
  if (l == "dRs") return listSubscriptions(catalog, request);
  if (l == "l") return listDatabases(catalog, request);
  if (l == "dp" || l == "z") return listPrivileges(catalog, request);
  if (l == "sf" || l == "sv") return showSource(catalog, request);
  // Letters that matched nothing are answered as an invalid command, with the backslash put back
  // in front for the message.
  return invalidCommand(request.command, "\\" + l);
}

}  // namespace pgshell
