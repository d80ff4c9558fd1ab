// Turns libpq results into protocol-1.0 messages: portal, row description, rows, completion,
// errors.
#include "gateway/result_translator.h"

#include "gateway/gateway_stats.h"
#include "gateway/old_style_text.h"
#include "protocol/wire_codes.h"

namespace pggate {

void ResultTranslator::describe(const PGresult* result) {
  if (described_) return;
  // The servers of protocol 1.0 opened every response with the portal "blank".
  writer_.portal("blank");
  const int n = PQnfields(result);  // at most 1664 columns, well inside the 16-bit count
  fields_.resize(static_cast<std::size_t>(n));
  values_.resize(static_cast<std::size_t>(n));
  binary_ = PQbinaryTuples(result) != 0;
  for (int i = 0; i < n; ++i) {
    FieldDescription& f = fields_[static_cast<std::size_t>(i)];
    f.name = PQfname(result, i);
    f.typeOid = PQftype(result, i);
    f.typeSize = static_cast<std::int16_t>(PQfsize(result, i));
  }
  writer_.rowDescription(fields_);
  described_ = true;
}

void ResultTranslator::rows(const PGresult* result) {
  // The shape comes from describe: every result of a set has the same columns.
  const int columns = static_cast<int>(values_.size());
  const int count = PQntuples(result);
  for (int r = 0; r < count; ++r) {
    for (int c = 0; c < columns; ++c) {
      FieldValue& v = values_[static_cast<std::size_t>(c)];
      // libpq gives a NULL the length 0, so only an empty value needs asking
      // which it is: two calls per value instead of three.
      v.length = static_cast<std::size_t>(PQgetlength(result, r, c));
      v.isNull = v.length == 0 && PQgetisnull(result, r, c) != 0;
      v.data = PQgetvalue(result, r, c);
    }
    writer_.row(binary_, values_);
  }
}

void ResultTranslator::translate(PGresult* result) {
  switch (PQresultStatus(result)) {
    case PGRES_SINGLE_TUPLE:
      describe(result);
      rows(result);
      return;
    case PGRES_TUPLES_OK:
      describe(result);
      rows(result);
      writer_.completion(PQcmdStatus(result));
      described_ = false;
      return;
    case PGRES_COMMAND_OK:
      writer_.portal("blank");
      writer_.completion(PQcmdStatus(result));
      return;
    case PGRES_EMPTY_QUERY:
      writer_.emptyQuery();
      return;
    default:
      countStat(gatewayStats().errors);
      if (withFields_)
        writer_.diagnosticFields(pgwire::msgErrorResponse, diagnosticBody(result, sent_));
      writer_.error(errorText(PQresultErrorMessage(result)));
      described_ = false;
      return;
  }
}

}  // namespace pggate
