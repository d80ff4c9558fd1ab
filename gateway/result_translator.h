// Turns libpq results of one query text into protocol-1.0 messages.
#pragma once

#include <libpq-fe.h>

#include <vector>

#include "gateway/diagnostic_fields.h"
#include "gateway/message_writer.h"

namespace pggate {

// One translator per query text. Results come in single-row mode: the first
// row of a result set brings 'P' and 'T', every row its 'D' or 'B', and the
// final (row-less) result the 'C'. COPY results are not handled here.
class ResultTranslator {
 public:
  explicit ResultTranslator(MessageWriter& writer) : writer_(writer) {}
  // Errors go out with their fields ahead (the client asked), the position
  // counted in the client's text.
  void carryFields(const SentText& sent) {
    withFields_ = true;
    sent_ = sent;
  }

  void translate(PGresult* result);

 private:
  void describe(const PGresult* result);
  void rows(const PGresult* result);

  MessageWriter& writer_;
  bool withFields_ = false;
  SentText sent_;
  bool described_ = false;  // 'P' and 'T' of the current result set went out
  bool binary_ = false;     // the current result set's rows are binary
  std::vector<FieldDescription> fields_;
  std::vector<FieldValue> values_;
};

}  // namespace pggate
