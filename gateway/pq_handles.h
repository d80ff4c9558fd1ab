// RAII owners of libpq handles: connection, result and cancel object.
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace pggate {

struct PqConnCloser {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
struct PqResultCloser {
  void operator()(PGresult* r) const noexcept { PQclear(r); }
};
struct PqCancelCloser {
  void operator()(PGcancel* c) const noexcept { PQfreeCancel(c); }
};

using PqConn = std::unique_ptr<PGconn, PqConnCloser>;
using PqResult = std::unique_ptr<PGresult, PqResultCloser>;
using PqCancel = std::unique_ptr<PGcancel, PqCancelCloser>;

}  // namespace pggate
