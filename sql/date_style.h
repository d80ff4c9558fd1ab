// The session's DateStyle: ISO output, which the plugin's date reading needs,
// with the day-month order the database or role chose, which governs how a
// date such as 01/02/2024 is read.
#pragma once
#include <string>
#include <string_view>

namespace pgsql {

// The statement that gives a session whose DateStyle the server reported as
// `reported` ("SQL, DMY") ISO output in the same order ("SET DateStyle =
// 'ISO, DMY'"); empty when the output is ISO already or nothing was reported. An order the server
// did not name as MDY, DMY or YMD is left as it is ("SET DateStyle = 'ISO'").
std::string dateStyleStatement(std::string_view reported);

}  // namespace pgsql
