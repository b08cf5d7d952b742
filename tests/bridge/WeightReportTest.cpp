// What a reading looks like to a web page, and to Prometheus.
#include "bridge/ReadingBoard.h"
#include "bridge/WeightReport.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace {

// 2026-12-15T23:50:54.123Z
const WallClock::time_point someTime = WallClock::time_point(std::chrono::milliseconds(1797378654123));

// Every report gets the same instant, so the expected JSON below can be written out as fixed text.
WeightReport weight(std::string text)
{
    WeightReport report;
    report.ok = true;
    report.stable = true;
    report.text = std::move(text);
    report.readAt = someTime;
    return report;
}

// Leaves ok, stable and text at the defaults of WeightReport; the error JSON expected below
// depends on ok starting out false.
WeightReport failure(Reason reason, std::string why)
{
    WeightReport report;
    report.reason = reason;
    report.why = std::move(why);
    report.readAt = someTime;
    return report;
}

TEST(WeightReportTest, AWeightWithItsGramsAndTime)
{
    // The text keeps its leading zero while grams is a plain JSON number: "01250" becomes 1250.
    EXPECT_EQ(reportJson(weight("01250")),
              R"({"type":"reading","text":"01250","grams":1250,"stable":true,"readAt":"2026-12-15T23:50:54.123Z"})");
    // Text the scale sends that is no number of grams is passed on, never guessed at.
    EXPECT_EQ(reportJson(weight("12.50")),
              R"({"type":"reading","text":"12.50","grams":null,"stable":true,"readAt":"2026-12-15T23:50:54.123Z"})");
}

TEST(WeightReportTest, AFailureWithTheDriversReasonAndNoWeight)
{
    // An error object has no text, grams or stable key at all, rather than null ones, and the
    // reason is written in snake case.
    const std::string json = reportJson(failure(Reason::NoReply, "no reply from the scale within 1000 ms"));
    EXPECT_EQ(json, R"({"type":"reading","error":"no reply from the scale within 1000 ms","reason":"no_reply",)"
                    R"("readAt":"2026-12-15T23:50:54.123Z"})");
    WeightReport stale = failure(Reason::NotStable, "the scale is in motion");
    stale.text = "01250";  // whatever was left in it never shows
    EXPECT_EQ(reportJson(stale).find("01250"), std::string::npos);
}

TEST(WeightReportTest, EscapesWhatCouldBreakTheJson)
{
    // The raw string holds exactly what must come out: the quote and the backslash each gain a
    // backslash, and jsonString adds the surrounding quotes itself.
    EXPECT_EQ(jsonString("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(jsonString(std::string("\x01\n\x7f\xc3", 4)), R"("\u0001\u000a\u007f\u00c3")");
    // Unescaped, the reason would contain "x"< as it stands. Once escaped, a backslash sits
    // between x and the second quote, so the search finds nothing.
    EXPECT_EQ(reportJson(failure(Reason::DeviceMissing, "/dev/\"x\"</script>")).find("\"x\"<"), std::string::npos);
}

struct GramsCase {
    std::string_view text;
    std::optional<int64_t> grams;
};

TEST(WeightReportTest, GramsOnlyFromDigits)
{
    // Leading zeros and a leading blank are accepted, so " 1250" gives 1250. A blank between
    // digits, a sign, a point or a letter makes the whole text no number, and five blanks give
    // nullopt rather than 0.
    for (const GramsCase &c : std::initializer_list<GramsCase>{{"01250", 1250},
                                                                {"00000", 0},
                                                                {" 1250", 1250},
                                                                {"99999", 99999},
                                                                {"12.50", std::nullopt},
                                                                {"-1250", std::nullopt},
                                                                {"+1250", std::nullopt},
                                                                {"1 250", std::nullopt},
                                                                {"     ", std::nullopt},
                                                                {"0x1F0", std::nullopt},
                                                                {"IIIII", std::nullopt}}) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(gramsOf(c.text), c.grams);
    }
}

TEST(WeightReportTest, FittingStatusForEachFailure)
{
    // 409 stands for a scale that answered but has no usable weight now, 502 for an answer that is
    // bad or an error, 504 for silence, and 503 for a device that cannot be opened.
    EXPECT_EQ(statusFor(Reason::NotStable), 409);
    EXPECT_EQ(statusFor(Reason::Overload), 409);
    EXPECT_EQ(statusFor(Reason::Negative), 409);
    EXPECT_EQ(statusFor(Reason::Underload), 409);
    EXPECT_EQ(statusFor(Reason::BadFrame), 502);
    EXPECT_EQ(statusFor(Reason::ScaleError), 502);
    EXPECT_EQ(statusFor(Reason::NoReply), 504);
    EXPECT_EQ(statusFor(Reason::DeviceMissing), 503);
    EXPECT_EQ(statusFor(Reason::PermissionDenied), 503);
    EXPECT_EQ(statusFor(Reason::Other), 500);
    // A failed reading can still prove that the scale is there: being in motion is an answer,
    // silence is not.
    EXPECT_TRUE(scaleAnswered(failure(Reason::NotStable, "")));
    EXPECT_FALSE(scaleAnswered(failure(Reason::NoReply, "")));
    EXPECT_FALSE(scaleAnswered(failure(Reason::DeviceMissing, "")));
}

TEST(WeightReportTest, HeartbeatCarriesTheLastReadingsTime)
{
    EXPECT_EQ(heartbeatJson(someTime, weight("00001")),
              R"({"type":"heartbeat","sentAt":"2026-12-15T23:50:54.123Z","lastReadAt":"2026-12-15T23:50:54.123Z"})");
    // Before the first reading the lastReadAt key stays and holds null, so a page finds the same
    // keys in each heartbeat.
    EXPECT_EQ(heartbeatJson(someTime, std::nullopt),
              R"({"type":"heartbeat","sentAt":"2026-12-15T23:50:54.123Z","lastReadAt":null})");
}

TEST(ReadingBoardTest, WakesTheServerForChangesAndWaitingRequestsOnly)
{
    ReadingBoard board;
    EXPECT_TRUE(board.record(weight("01250")));   // the first
    EXPECT_FALSE(board.record(weight("01250")));  // nothing new, nobody waits
    // While a request waits, even a reading identical to the last one has to wake the server, or
    // that request would not get its answer.
    board.waiterAdded();
    EXPECT_TRUE(board.record(weight("01250")));
    board.waiterGone();
    EXPECT_TRUE(board.record(weight("01300")));
    WeightReport moving = weight("01300");
    // The text is still 01300, so the stable flag alone makes this a change.
    moving.stable = false;
    EXPECT_TRUE(board.record(moving));
    EXPECT_TRUE(board.record(failure(Reason::NoReply, "a")));
    // Failures are compared by reason: "a" turning into "b" under NoReply is nothing new, while
    // DeviceMissing on the next line is.
    EXPECT_FALSE(board.record(failure(Reason::NoReply, "b")));
    EXPECT_TRUE(board.record(failure(Reason::DeviceMissing, "c")));
}

TEST(ReadingBoardTest, MetricsCountReadingsAndFailuresByReason)
{
    ReadingBoard board;
    std::string text = renderMetrics(board.metrics(SteadyClock::now()));
    EXPECT_NE(text.find("scale_bridge_readings_total 0\n"), std::string::npos) << text;
    // The leading line feed ties the search to the start of a line, so a "# TYPE" line naming the
    // same metric does not match.
    EXPECT_EQ(text.find("\nscale_bridge_scale_answering "), std::string::npos) << "no state before a reading";
    EXPECT_EQ(text.find("\nscale_bridge_last_weight_age_seconds "), std::string::npos);

    board.record(weight("01250"));
    board.record(failure(Reason::NoReply, "x"));
    board.record(failure(Reason::NoReply, "x"));
    board.record(failure(Reason::NotStable, "y"));
    // Asking for the metrics as of two seconds ahead gives the weight an age without sleeping. The
    // age is a little over 2.0, since some time has passed since the record, hence the check for
    // at least 2.0.
    MetricsSnapshot metrics = board.metrics(SteadyClock::now() + std::chrono::seconds(2));
    metrics.streamClients = 3;
    text = renderMetrics(metrics);
    // The total counts good and failed readings alike: 1 weight + 2 no_reply + 1 not_stable = 4. A
    // reason not yet seen still has its line, at 0. The scale counts as answering because the last
    // reading, though failed, was NotStable.
    for (const char *line : {"scale_bridge_readings_total 4\n",
                             "scale_bridge_reading_failures_total{reason=\"no_reply\"} 2\n",
                             "scale_bridge_reading_failures_total{reason=\"not_stable\"} 1\n",
                             "scale_bridge_reading_failures_total{reason=\"device_missing\"} 0\n",
                             "scale_bridge_scale_answering 1\n", "scale_bridge_stream_clients 3\n",
                             "# TYPE scale_bridge_readings_total counter\n",
                             "# TYPE scale_bridge_last_weight_age_seconds gauge\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("delivery_failed"), std::string::npos);
    ASSERT_TRUE(metrics.lastWeightAge);
    EXPECT_GE(*metrics.lastWeightAge, 2.0);
    // The Prometheus text format wants the last line ended by a line feed too.
    EXPECT_EQ(text.back(), '\n');

    board.record(failure(Reason::DeviceMissing, "z"));
    EXPECT_NE(renderMetrics(board.metrics(SteadyClock::now())).find("scale_bridge_scale_answering 0\n"),
              std::string::npos);
}

}  // namespace
