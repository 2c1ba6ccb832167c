// The single-instance window's intake rules and the receipts that make a
// repeated delivery harmless, on an injected clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/windows_run_mode/single_instance_transport.h"
#include "src/windows_run_mode/single_instance_window.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;

std::vector<std::uint8_t> with_nul(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

TEST(SingleInstanceIntake, ValidatesTheLaunchMessage) {
  const std::string id = "0b5c4c1e-7c1a-4d2e-9a51-3f4b8f3c2a10";
  const std::string token = "5f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  const std::string good = "{\"requestId\":\"" + id +
                           "\",\"args\":[\"velquist\"],\"cwd\":\"C:\\\\\",\"completionPort\":4100,"
                           "\"completionToken\":\"" +
                           token + "\"}";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  };
  std::vector<std::uint8_t> inner_nul = with_nul(good);
  inner_nul[5] = 0;
  std::vector<std::uint8_t> too_long(wrm::launch_payload_limit_bytes + 1, ' ');
  too_long.back() = 0;
  // The largest a later start sends: 16383 bytes of text and the NUL.
  const std::string padded =
      good + std::string(wrm::launch_payload_limit_bytes - 1 - good.size(), ' ');
  const Case cases[] = {
      {"the launch a later start writes", with_nul(good), true},
      {"white space around the JSON", with_nul("  " + good + "\n"), true},
      {"no request id: accepted, no receipt", with_nul("{\"args\":[],\"cwd\":\"\"}"), true},
      {"null request id, port and token",
       with_nul("{\"requestId\":null,\"args\":[],\"cwd\":\"\",\"completionPort\":null,"
                "\"completionToken\":null}"),
       true},
      {"unknown members are ignored", with_nul("{\"args\":[],\"cwd\":\"\",\"extra\":1}"), true},
      {"no bytes at all", {}, false},
      {"without the trailing NUL", std::vector<std::uint8_t>(good.begin(), good.end()), false},
      {"a NUL inside", inner_nul, false},
      {"16384 bytes with the NUL", with_nul(padded), true},
      {"16385 bytes", too_long, false},
      {"trailing text after the JSON", with_nul(good + "x"), false},
      {"args missing", with_nul("{\"cwd\":\"\"}"), false},
      {"cwd missing", with_nul("{\"args\":[]}"), false},
      {"a request id that is no UUID",
       with_nul("{\"requestId\":\"nope\",\"args\":[],\"cwd\":\"\"}"), false},
      {"a token with port 0",
       with_nul("{\"args\":[],\"cwd\":\"\",\"completionPort\":0,\"completionToken\":\"" + token +
                "\"}"),
       false},
      {"a token without a port",
       with_nul("{\"args\":[],\"cwd\":\"\",\"completionToken\":\"" + token + "\"}"), false},
      {"a port without a token", with_nul("{\"args\":[],\"cwd\":\"\",\"completionPort\":4100}"),
       false},
      {"a token that is no UUID",
       with_nul("{\"args\":[],\"cwd\":\"\",\"completionPort\":4100,\"completionToken\":\"x\"}"),
       false},
  };
  for (const Case& c : cases) {
    auto launch =
        wrm::validate_launch_payload(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
    EXPECT_EQ(launch.has_value(), c.accepted) << c.name;
  }
  auto launch = wrm::validate_launch_payload(with_nul(good).data(), good.size() + 1);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->request_id, id);
  EXPECT_EQ(launch->args, std::vector<std::string>{"velquist"});
  EXPECT_EQ(launch->cwd, "C:\\");
  EXPECT_EQ(launch->completion_port, 4100);
  EXPECT_EQ(launch->completion_token, token);
}

TEST(SingleInstanceIntake, TheLaterStartsMessageRoundTripsThroughTheIntake) {
  const std::string id = core::new_uuid_v4_text();
  const std::string token = core::new_uuid_v4_text();
  const std::string text =
      wrm::serialize_single_instance_launch(id, {"velquist", "--x"}, "/home", 5000, token);
  EXPECT_EQ(text,
            "{\"requestId\":\"" + id +
                "\",\"args\":[\"velquist\",\"--x\"],\"cwd\":\"/home\",\"completionPort\":5000,"
                "\"completionToken\":\"" +
                token + "\"}");
  auto launch = wrm::validate_launch_payload(with_nul(text).data(), text.size() + 1);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->completion_token, token);
}

class SingleInstanceReceipts : public ::testing::Test {
 protected:
  core::ManualClock clock_;
  wrm::SingleInstanceTransportState transport_{wrm::RouteActivation::active, clock_};
};

TEST_F(SingleInstanceReceipts, ARepeatedRequestIdWithin120SecondsIsHandledOnce) {
  const std::string id = core::new_uuid_v4_text();
  EXPECT_EQ(wrm::admit_launch(transport_, id, true), wrm::IntakeAdmission::accepted);
  EXPECT_EQ(wrm::admit_launch(transport_, id, true), wrm::IntakeAdmission::repeated);
  clock_.advance(std::chrono::seconds(119));
  EXPECT_EQ(wrm::admit_launch(transport_, id, true), wrm::IntakeAdmission::repeated);
  EXPECT_EQ(wrm::query_receipt(transport_, id), wrm::ReceiptQueryAnswer::pending);
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(wrm::query_receipt(transport_, id), wrm::ReceiptQueryAnswer::unknown)
      << "gone after 120 s";
  EXPECT_EQ(wrm::admit_launch(transport_, id, true), wrm::IntakeAdmission::accepted)
      << "and handled again";
  EXPECT_EQ(transport_.fields.lock()->in_flight_launches, 2u);
}

TEST_F(SingleInstanceReceipts, QueryAnswersFollowTheOutcomes) {
  struct Case {
    const char* name;
    bool reveal;
    std::optional<bool> outcome;
    wrm::ReceiptQueryAnswer answer;
  };
  const Case cases[] = {
      {"still handled", true, std::nullopt, wrm::ReceiptQueryAnswer::pending},
      {"handled", true, true, wrm::ReceiptQueryAnswer::succeeded},
      {"failed", false, false, wrm::ReceiptQueryAnswer::failed},
  };
  for (const Case& c : cases) {
    const std::string id = core::new_uuid_v4_text();
    ASSERT_EQ(wrm::admit_launch(transport_, id, c.reveal), wrm::IntakeAdmission::accepted);
    if (c.outcome) wrm::record_single_instance_receipt_outcome(transport_, id, *c.outcome);
    EXPECT_EQ(wrm::query_receipt(transport_, id), c.answer) << c.name;
  }
  EXPECT_EQ(wrm::query_receipt(transport_, "not-a-known-id"), wrm::ReceiptQueryAnswer::unknown);
}

TEST_F(SingleInstanceReceipts, ASuccessfulRevealSupersedesOlderUnfinishedOnes) {
  const std::string older = core::new_uuid_v4_text();
  const std::string reveal = core::new_uuid_v4_text();
  ASSERT_EQ(wrm::admit_launch(transport_, older, true), wrm::IntakeAdmission::accepted);
  ASSERT_EQ(wrm::admit_launch(transport_, reveal, true), wrm::IntakeAdmission::accepted);
  wrm::record_single_instance_receipt_outcome(transport_, reveal, true);
  EXPECT_EQ(wrm::query_receipt(transport_, older), wrm::ReceiptQueryAnswer::superseded);
  const std::string later = core::new_uuid_v4_text();
  ASSERT_EQ(wrm::admit_launch(transport_, later, true), wrm::IntakeAdmission::accepted);
  EXPECT_EQ(wrm::query_receipt(transport_, later), wrm::ReceiptQueryAnswer::pending)
      << "taken after the threshold";
}

TEST_F(SingleInstanceReceipts, AFullRingEvictsTheOldestFinishedOrRefusesWhenAllPend) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < wrm::max_receipts; ++i) {
    ids.push_back(core::new_uuid_v4_text());
    ASSERT_EQ(wrm::admit_launch(transport_, ids.back(), false), wrm::IntakeAdmission::accepted);
  }
  EXPECT_EQ(wrm::admit_launch(transport_, core::new_uuid_v4_text(), false),
            wrm::IntakeAdmission::refused)
      << "256 pending";
  wrm::record_single_instance_receipt_outcome(transport_, ids[3], true);
  const std::string next = core::new_uuid_v4_text();
  EXPECT_EQ(wrm::admit_launch(transport_, next, false), wrm::IntakeAdmission::accepted);
  EXPECT_EQ(wrm::query_receipt(transport_, ids[3]), wrm::ReceiptQueryAnswer::unknown)
      << "the finished one went";
  EXPECT_EQ(wrm::query_receipt(transport_, ids[0]), wrm::ReceiptQueryAnswer::pending);
}

TEST_F(SingleInstanceReceipts, AnInactiveRouteTakesNoLaunchAndTheDrainSignalRisesAtZero) {
  {
    auto fields = transport_.fields.lock();
    fields->activation = wrm::RouteActivation::retired;
  }
  EXPECT_EQ(wrm::admit_launch(transport_, core::new_uuid_v4_text(), false),
            wrm::IntakeAdmission::refused);
  ASSERT_TRUE(wrm::restore_single_instance_route(transport_));
  ASSERT_EQ(wrm::admit_launch(transport_, std::nullopt, false), wrm::IntakeAdmission::accepted);
  const auto before = transport_.drain_signal.load();
  {
    wrm::CountedLaunch counted(std::shared_ptr<wrm::SingleInstanceTransportState>(
        &transport_, [](wrm::SingleInstanceTransportState*) {}));
  }
  EXPECT_EQ(transport_.fields.lock()->in_flight_launches, 0u);
  EXPECT_EQ(transport_.drain_signal.load(), before + 1);
}

TEST(SingleInstanceRoute, ActivationMovesOnlyAlongItsTable) {
  wrm::SingleInstanceTransportState transport(wrm::RouteActivation::none);
  EXPECT_TRUE(wrm::roll_back_single_instance_activation(transport)) << "none stays none";
  EXPECT_EQ(wrm::restore_single_instance_route(transport).error(),
            "single-instance transport cannot restore a pending route");
  EXPECT_EQ(wrm::preactivate_single_instance_route(transport, "").error(),
            "single-instance transition token is empty");
  EXPECT_FALSE(transport.fields.lock()->route_token.has_value()) << "an empty token begins nothing";
  ASSERT_TRUE(wrm::preactivate_single_instance_route(transport, "token-1"));
  EXPECT_EQ(wrm::preactivate_single_instance_route(transport, "token-2").error(),
            "single-instance transport is not pending");
  EXPECT_FALSE(wrm::probe_route_token(transport, "token-1")) << "awaiting commit is not active";
  ASSERT_TRUE(wrm::roll_back_single_instance_activation(transport));
  EXPECT_FALSE(transport.fields.lock()->route_token.has_value());
}

}  // namespace
