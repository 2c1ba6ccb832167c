#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A capture transaction as named stages run in order: each stage lets the
// next one run or ends the transaction, and the runner hands the end to the
// transaction's own terminal writer, so every road ends in exactly one
// terminal line.
namespace velquist_lib::selection_capture {

// How a transaction ended. `outcome` is the transaction's own word
// ("skipped", "rejected", ...); an end without one writes no line.
struct StageEnd {
  std::string_view stage;  // the ending stage's name unless the stage names another
  std::string_view outcome;
  std::string_view reason;
  std::string detail;  // fields the line carries after the common ones
};

// A stage's answer: none lets the next stage run.
using StageVerdict = std::optional<StageEnd>;
inline constexpr std::nullopt_t next_stage = std::nullopt;

struct TransactionStage {
  std::string_view name;
  std::function<StageVerdict()> run;
};

using TerminalWriter = std::function<void(const StageEnd&)>;

// Runs `stages` in order until one ends the transaction and writes that end
// (when it has an outcome); returns it, none when every stage let the next
// one run.
std::optional<StageEnd> run_capture_transaction(std::span<const TransactionStage> stages,
                                                const TerminalWriter& write_terminal);

}  // namespace velquist_lib::selection_capture
