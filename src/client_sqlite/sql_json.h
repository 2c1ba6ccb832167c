#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/client_sqlite/sql_value.h"
#include "src/core/json.h"
#include "src/core/result.h"

// JSON values of the renderer's statement commands to SQL parameters, and
// result rows back to JSON objects.
namespace velquist_lib::client_sqlite {

// Appends the value's parameter: null; booleans as 32-bit 1/0; integers up to
// 2^63-1 as 64-bit integers, larger unsigned ones as the nearest double;
// doubles; strings as text, unchanged; arrays and objects as compact JSON
// text with keys in byte order. Never fails.
void bind_json_parameter(std::vector<SqlParameter>& parameters, const core::Json& value);

// The parameters of a `values` array, in order.
std::vector<SqlParameter> json_parameters(const core::Json& values);

// One member per column, in byte order of the names; a repeated name keeps
// the later column. The value's own storage class decides: integers exactly,
// reals (infinite ones null), UTF-8 text (invalid text null), blobs as arrays
// of byte values, NULL as null. Never fails.
core::Json row_to_json_object(const SqlRowView& row);

// Collects the rows of every statement as JSON objects, computing the member
// order once per statement.
class JsonRowsSink final : public SqlRowSink {
 public:
  void statement_started(const SqlRowView& columns) override;
  void row(const SqlRowView& row) override;
  core::Json take() { return std::move(rows_); }

 private:
  // (member name, column) in member order
  std::vector<std::pair<std::string, int>> members_;
  // Empty from its kind, as in shell::LogRecord.
  core::Json rows_ = core::Json(core::Json::value_t::array);
};

// The same rows written straight to JSON text, byte for byte what
// core::write_json writes for JsonRowsSink's value. Text past `limit_bytes`
// is only counted, so rows that could never be sent are not held: a blob of
// tens of megabytes would be four times that as text.
class JsonTextRowsSink final : public SqlRowSink {
 public:
  explicit JsonTextRowsSink(std::size_t limit_bytes);
  void statement_started(const SqlRowView& columns) override;
  void row(const SqlRowView& row) override;
  // The text; or, when it came to more than the limit, its full length.
  core::Result<std::string> take();

 private:
  void put(std::string_view piece);
  void put_column(const SqlRowView& row, int column);
  void start_counting();

  // ("\"name\":" as JSON text, column) in member order
  std::vector<std::pair<std::string, int>> members_;
  std::size_t limit_bytes_;
  std::string text_;
  std::size_t rows_ = 0;
  // Once over the limit: text_ is dropped and counted_ grows instead.
  bool counting_ = false;
  std::size_t counted_ = 0;
  std::string scratch_;
};

}  // namespace velquist_lib::client_sqlite
