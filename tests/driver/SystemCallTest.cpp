// System calls made again after a signal interrupted them: only on EINTR,
// and the caller sees the last call's result and errno.
#include "driver/SystemCall.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <type_traits>
#include <vector>

using namespace z38driver;

namespace {

// What one call returns and the errno it leaves.
struct Answer {
    ssize_t result;
    int error;
};

struct RetryCase {
    const char *name;
    std::vector<Answer> answers;  // in the order the calls get them
    std::size_t expectedCalls;
};

class RetryInterruptedTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryInterruptedTest, ReturnsTheLastCallsResultAndErrno)
{
    const std::vector<Answer> &answers = GetParam().answers;
    std::size_t calls = 0;
    errno = 0;
    const ssize_t result = retryInterrupted([&] {
        const Answer &answer = answers.at(calls++);
        errno = answer.error;
        return answer.result;
    });
    static_assert(std::is_same_v<decltype(result), const ssize_t>);
    EXPECT_EQ(calls, GetParam().expectedCalls);
    EXPECT_EQ(result, answers.at(calls - 1).result);
    EXPECT_EQ(errno, answers.at(calls - 1).error);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RetryInterruptedTest,
    ::testing::Values(RetryCase{"SucceedsAtOnce", {{7, 0}}, 1},
                      RetryCase{"SucceedsAfterTwoSignals", {{-1, EINTR}, {-1, EINTR}, {3, 0}}, 3},
                      RetryCase{"EndOfFileAfterASignal", {{-1, EINTR}, {0, 0}}, 2},
                      RetryCase{"FailsAfterTwoSignals", {{-1, EINTR}, {-1, EINTR}, {-1, EAGAIN}}, 3},
                      RetryCase{"FailsAtOnce", {{-1, EIO}}, 1},
                      // A successful call may leave any errno behind.
                      RetryCase{"SuccessLeavingEintrIsKept", {{5, EINTR}}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RetryInterruptedTypeTest, KeepsAnIntResult)
{
    int calls = 0;
    const auto result = retryInterrupted([&] {
        errno = calls == 0 ? EINTR : 0;
        return calls++ == 0 ? -1 : 4;
    });
    static_assert(std::is_same_v<decltype(result), const int>);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(calls, 2);
}

}  // namespace
