// The describe commands that list objects: \d without a name, \dt \di \dv \ds
// \dm (and their mixes), \dn, \dT, \dD, \db, \du, \dx, \l and \z, each one catalog
// query as psql 15 words it for the server's version.
#pragma once
#include "shell/describe_catalog.h"

namespace pgshell {

// `kinds` are the relation letters asked for (t i v m s E); psql's \d alone is "tvmsE".
Outcome listRelations(Catalog& catalog, const DescribeRequest& request, const std::string& kinds);
Outcome listSchemas(Catalog& catalog, const DescribeRequest& request);
Outcome listTypes(Catalog& catalog, const DescribeRequest& request);
Outcome listRoles(Catalog& catalog, const DescribeRequest& request);
Outcome listExtensions(Catalog& catalog, const DescribeRequest& request);
Outcome listDatabases(Catalog& catalog, const DescribeRequest& request);
Outcome listPrivileges(Catalog& catalog, const DescribeRequest& request);
Outcome listTablespaces(Catalog& catalog, const DescribeRequest& request);
Outcome listDomains(Catalog& catalog, const DescribeRequest& request);

// The conditions joined into a WHERE clause ("" for none), each on a line.
std::string whereClause(const std::vector<std::string>& conditions);

// What the lists share: the request's pattern (none without one), an ACL
// column as psql shows it (one grant per line), and the session's database,
// which a db.schema.name pattern must name (not asked for without a pattern).
std::optional<std::string> firstPattern(const DescribeRequest& request);
std::string aclColumn(const std::string& column);
std::string databaseOf(Catalog& catalog, const std::optional<std::string>& pattern);
// A list's query with its conditions and order, framed under its title.
Outcome orderedList(Catalog& catalog, const DescribeRequest& request, std::string sql,
                    const std::vector<std::string>& conditions, const std::string& title,
                    const std::string& order = "1");

}  // namespace pgshell
