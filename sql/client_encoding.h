// Client encodings no escaping can make safe, shared by pggate and the plugin.
#pragma once

namespace pgsql {

// True for SJIS, BIG5, GBK, UHC, GB18030, JOHAB and the server's other names for
// them (case, '-' and '_' do not count): in these a quote or backslash byte can
// be the second half of a two-byte character, so an escaped literal can end
// early. The server never stores text in them, it only converts to them.
bool isClientOnlyEncoding(const char* name);

}  // namespace pgsql
