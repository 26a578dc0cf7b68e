#include "tpa/log/logger.h"

#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "tpa/log/formatter.h"
#include "tpa/platform/internal/fd_writer.h"
#include "tpa/tests/support/log_helpers.h"
#include "tpa/tests/support/writers.h"

namespace tpa::log {
namespace {

using test::At;
using test::kMay1;
using test::RecordingHook;

// Counts how often the message arguments are turned into text.
struct Probe {
  // Points at a counter held by the test, because the conversion below is const and the probe
  // reaches the logging call by const reference.
  int* conversions;
  operator std::string_view() const {  // NOLINT: converts like a text argument
    ++*conversions;
    return "probe";
  }
};

// Writes the bare message; counts its calls.
class CountingFormatter : public Formatter {
 public:
  explicit CountingFormatter(int& calls) : calls_(calls) {}
  Result<std::string> Format(const Entry& entry) const override {
    ++calls_;
    return entry.message() + "\n";
  }

 private:
  // A reference to the caller's counter: the logger takes ownership of the formatter, and Format
  // is const, so the count has to live outside. The counter must outlive the formatter's last
  // call.
  int& calls_;
};

// Yields an error in place of a line, so the logger has nothing to hand to its output.
class FailingFormatter : public Formatter {
 public:
  Result<std::string> Format(const Entry&) const override { return ::tpa::Error::New("bad format"); }
};

using test::FailingWriter;

// A logger whose own output and complaints land in strings.
struct Fixture {
  // The logger holds plain pointers to out and err, and the formatter a reference to formats. A
  // copied fixture would share this logger and still write into the first one's strings, so tests
  // use each fixture in place.
  std::shared_ptr<Logger> logger = std::make_shared<Logger>();
  StringWriter out, err;
  int formats = 0;

  explicit Fixture(Level threshold = Level::kInfo) {
    logger->SetLevel(threshold);
    logger->SetOutput(&out);
    logger->SetErrorOutput(err);
    logger->SetFormatter(std::make_unique<CountingFormatter>(formats));
  }
  Entry entry() const { return Entry(logger); }
};

// Pins the numbering the threshold test relies on: panic is 0 and trace is 6, so a lower number is
// more severe. Numbers past trace, here 7 and 1000, read "unknown".
TEST(Level, TextsFollowTheNumbersAndTheListHoldsTheSevenInOrder) {
  const std::string_view texts[] = {"panic", "fatal", "error", "warning", "info", "debug", "trace", "unknown"};
  for (std::uint32_t n = 0; n < 8; ++n) EXPECT_EQ(LevelText(static_cast<Level>(n)), texts[n]) << n;
  EXPECT_EQ(LevelText(static_cast<Level>(1000)), "unknown");
  ASSERT_EQ(AllLevels().size(), 7u);
  for (std::uint32_t n = 0; n < 7; ++n) EXPECT_EQ(AllLevels()[n], static_cast<Level>(n));
}

// With the threshold at info (4), debug (5) and trace (6) fail the test level <= threshold. Its
// result is checked before the arguments become text, so all three counts stay at zero.
TEST(Logger, DroppedEntriesAreNeitherBuiltNorFormattedNorHooked) {
  Fixture f(Level::kInfo);
  std::vector<std::string> journal;
  f.logger->AddHook(std::make_shared<RecordingHook>("h", journal));
  int conversions = 0;
  const Probe probe{&conversions};
  const Entry e = f.entry();
  e.Debug(probe);
  e.Debugf("%s", probe);
  e.Log(Level::kTrace, probe);
  e.Logf(Level::kTrace, "%s", probe);
  // 7 is past the last named level, but the comparison is purely numeric: 7 <= 4 is false, so it
  // is dropped like the others.
  e.Log(static_cast<Level>(7), probe);
  EXPECT_EQ(conversions, 0);
  EXPECT_EQ(f.formats, 0);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(f.out.text(), "");

  // The same probe now passes the threshold, which shows that the counters do move and that the
  // zeros above came from the dropped entries.
  e.Infof("%s", probe);
  EXPECT_EQ(conversions, 1);
  EXPECT_EQ(f.formats, 1);
  EXPECT_EQ(f.out.text(), "probe\n");
}

// The plain forms put a space between two neighbours only when neither is a text. So "a", 1, 2,
// "b" gives "a1 2b": the single space stands between the two numbers.
TEST(Logger, EveryOperationLogsAtItsLevelWithItsMessage) {
  const ::tpa::Error err = ::tpa::Error::New("no such file");
  struct Case {
    std::function<void(const Entry&)> log;
    Level level;
    std::string message;
  } cases[] = {
      {[](const Entry& e) { e.Debug("a", 1, 2, "b"); }, Level::kDebug, "a1 2b"},
      {[](const Entry& e) { e.Debugf("n=%d", 3); }, Level::kDebug, "n=3"},
      {[&](const Entry& e) { e.Error(err); }, Level::kError, "no such file"},
      {[&](const Entry& e) { e.Errorf("open: %v", err); }, Level::kError, "open: no such file"},
      {[](const Entry& e) { e.Info("x", 1, true); }, Level::kInfo, "x1 true"},
      {[](const Entry& e) { e.Infof("%q", "q"); }, Level::kInfo, "\"q\""},
      {[](const Entry& e) { e.Warn(1.5); }, Level::kWarning, "1.5"},
      {[](const Entry& e) { e.Warnf("w%s", "!"); }, Level::kWarning, "w!"},
      {[](const Entry& e) { e.Log(Level::kError, "l"); }, Level::kError, "l"},
      {[](const Entry& e) { e.Logf(Level::kWarning, "%d%%", 5); }, Level::kWarning, "5%"},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps the output to one line, and the debug threshold lets the
    // Debug cases through.
    Fixture f(Level::kDebug);
    std::vector<Entry> seen;
    struct Keep : Hook {
      std::vector<Entry>& seen;
      explicit Keep(std::vector<Entry>& s) : seen(s) {}
      std::vector<Level> Levels() const override { return AllLevels(); }
      ::tpa::Error Fire(const Entry& entry) override {
        // Stores a copy, since the reference is only relied on during the call while the checks
        // run after it.
        seen.push_back(entry);
        return {};
      }
    };
    f.logger->AddHook(std::make_shared<Keep>(seen));
    c.log(f.entry().WithField("k", "v"));
    ASSERT_EQ(seen.size(), 1u) << c.message;
    EXPECT_EQ(seen[0].level(), c.level) << c.message;
    EXPECT_EQ(seen[0].message(), c.message);
    // text() is null for a value that is not a text. The fallback to "" turns that into a failed
    // comparison instead of a null dereference.
    EXPECT_EQ(seen[0].fields().at("k").text() ? *seen[0].fields().at("k").text() : "", "v");
    EXPECT_EQ(f.out.text(), c.message + "\n");
    // Message and newline must arrive in a single write; otherwise lines from several sources
    // sharing an output could be split.
    EXPECT_EQ(f.out.writes(), 1);
  }
}

// The failing hook asks for error only, so the info entry skips it and reaches b and c. For the
// error entry it fires first and fails, so b and c are not called even though they take that
// level.
TEST(Logger, HooksFireInOrderAndTheFirstFailureEndsTheRound) {
  Fixture f;
  std::vector<std::string> journal;
  auto failing = std::make_shared<RecordingHook>("a", journal, std::vector<Level>{Level::kError},
                                                 ::tpa::Error::New("boom"));
  auto second = std::make_shared<RecordingHook>("b", journal);
  auto third = std::make_shared<RecordingHook>("c", journal);
  f.logger->AddHook(failing);
  f.logger->AddHook(second);
  f.logger->AddHook(third);

  f.entry().Info("i");
  EXPECT_EQ(journal, (std::vector<std::string>{"b:i", "c:i"}));
  EXPECT_EQ(f.err.text(), "");

  journal.clear();
  f.entry().Error("e");
  EXPECT_EQ(journal, std::vector<std::string>{"a:e"});
  EXPECT_EQ(f.err.text(), "Failed to fire hook: boom\n");
  // The own output still runs for the entry whose hook failed.
  EXPECT_EQ(f.out.text(), "i\ne\n");
  // Levels is asked once, when the hook is added.
  EXPECT_EQ(failing->levels_calls, 1);
  EXPECT_EQ(second->levels_calls, 1);
}

TEST(Logger, OwnOutputFailuresAreReportedOnTheErrorOutput) {
  struct Case {
    std::string name;
    std::function<void(Fixture&, FailingWriter&)> setup;
    std::string complaint;
  } cases[] = {
      {"formatter fails",
       [](Fixture& f, FailingWriter&) { f.logger->SetFormatter(std::make_unique<FailingFormatter>()); },
       "Failed to obtain reader, bad format\n"},
      {"write fails", [](Fixture& f, FailingWriter& w) { f.logger->SetOutput(&w); },
       "Failed to write to log, disk full\n"},
  };
  for (const auto& c : cases) {
    Fixture f;
    FailingWriter failing("disk full");
    c.setup(f, failing);
    f.entry().Error("x");
    EXPECT_EQ(f.err.text(), c.complaint) << c.name;
    EXPECT_EQ(f.out.text(), "") << c.name;
  }
}

TEST(Logger, WithoutAnOutputNothingIsFormatted) {
  Fixture f;
  f.logger->SetOutput(nullptr);
  f.entry().Error("x");
  EXPECT_EQ(f.formats, 0);
}

// The two clock readings bracket the logged time, so the test needs no fake clock. An entry with
// its own time must keep exactly that one.
TEST(Entry, LoggedEntriesCarryTheCurrentTimeUnlessTheyHaveTheirOwn) {
  Fixture f;
  std::vector<Time> times;
  struct Keep : Hook {
    std::vector<Time>& times;
    explicit Keep(std::vector<Time>& t) : times(t) {}
    std::vector<Level> Levels() const override { return AllLevels(); }
    ::tpa::Error Fire(const Entry& entry) override {
      EXPECT_TRUE(entry.has_time());
      times.push_back(entry.time());
      return {};
    }
  };
  f.logger->AddHook(std::make_shared<Keep>(times));
  const Time before = std::chrono::system_clock::now();
  f.entry().Info("now");
  const Time after = std::chrono::system_clock::now();
  f.entry().WithTime(At(kMay1, 5)).Info("fixed");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_LE(before, times[0]);
  EXPECT_LE(times[0], after);
  EXPECT_EQ(times[1], At(kMay1, 5));
  // The time is stamped on the entry that is dispatched; a new entry has none until then.
  EXPECT_FALSE(f.entry().has_time());
}

// Fields live in the entry, so a null logger is enough here. Each With... call builds a new field
// map; base must still hold n=1 and two fields after both derivations.
TEST(Entry, WithFieldsAddAndReplaceAndLeaveTheOriginalAlone) {
  const Entry base = Entry(nullptr).WithField("logger", "default").WithField("n", 1);
  const Entry one = base.WithField("n", 2);
  const Entry many = base.WithFields(Fields{{"logger", "x"}, {"extra", true}});
  auto text = [](const Entry& e, const char* key) {
    std::string s;
    e.fields().at(key).AppendText(s);
    return s;
  };
  EXPECT_EQ(text(base, "n"), "1");
  EXPECT_EQ(text(one, "n"), "2");
  EXPECT_EQ(text(one, "logger"), "default");
  EXPECT_EQ(text(many, "logger"), "x");
  EXPECT_EQ(text(many, "extra"), "true");
  EXPECT_EQ(text(many, "n"), "1");
  EXPECT_EQ(base.fields().size(), 2u);
}

TEST(Logger, FatalLogsThenRunsTheExitActionWithOneEvenWhenDropped) {
  struct Case {
    Level threshold;
    bool formatted_form;
    std::string want_out;
  } cases[] = {
      {Level::kInfo, false, "bye\n"},
      {Level::kInfo, true, "bye 1\n"},
      {Level::kPanic, false, ""},  // fatal is above the threshold, the exit still runs
  };
  for (const auto& c : cases) {
    Fixture f(c.threshold);
    std::vector<std::string> order;
    f.logger->SetExitFunc(
        [&](int code) { order.push_back("exit " + std::to_string(code) + " after [" + f.out.text() + "]"); });
    if (c.formatted_form) {
      f.entry().Fatalf("bye %d", 1);
    } else {
      f.entry().Fatal("bye");
    }
    EXPECT_EQ(order, std::vector<std::string>{"exit 1 after [" + c.want_out + "]"});
  }
}

// The panic action reads the output when called, so one journal shows the whole order: hook, line,
// action. The replacement returns, so logging goes on, and the error entry must not trigger it.
TEST(Logger, PanicEntriesRunThePanicActionAfterHooksAndOutput) {
  Fixture f;
  std::vector<std::string> journal;
  f.logger->AddHook(std::make_shared<RecordingHook>("h", journal));
  f.logger->SetPanicFunc([&](const Entry& e) { journal.push_back("panic:" + e.message() + " out=" + f.out.text()); });
  f.entry().Log(Level::kPanic, "gone");
  f.entry().Error("not a panic");
  EXPECT_EQ(journal, (std::vector<std::string>{"h:gone", "panic:gone out=gone\n", "h:not a panic"}));
}

TEST(Logger, PanicRaisesTheEntryByDefaultOnceTheLineIsOut) {
  Fixture f;
  std::string out_when_raised;
  try {
    f.entry().WithField("k", "v").Log(Level::kPanic, "gone");
    ADD_FAILURE() << "the panic entry returned";
  } catch (const Panic& p) {
    // Taken inside the handler, so it holds what was already written when the exception arrived.
    out_when_raised = f.out.text();
    EXPECT_EQ(p.entry.message(), "gone");
    EXPECT_EQ(p.entry.level(), Level::kPanic);
    EXPECT_EQ(p.entry.fields().count("k"), 1u);
  }
  EXPECT_EQ(out_when_raised, "gone\n");
}

// Four threads log 250 entries each through one logger, so 1000 hook calls, lines and writes are
// expected.
TEST(Logger, ConcurrentEntriesComeOutWholeAndReachEveryHook) {
  Fixture f;
  f.logger->SetFormatter(std::make_unique<ConsoleFormatter>(false));
  struct Counter : Hook {
    // Atomic because hooks run outside the logger's lock and several threads may be in Fire at
    // once.
    std::atomic<int> fired{0};
    std::vector<Level> Levels() const override { return AllLevels(); }
    ::tpa::Error Fire(const Entry&) override {
      ++fired;
      return {};
    }
  };
  auto counter = std::make_shared<Counter>();
  f.logger->AddHook(counter);
  constexpr int kThreads = 4, kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Entry e = f.entry().WithField("logger", ::tpa::Format("t%d", t));
      for (int i = 0; i < kEach; ++i) e.Infof("message %d of %d", i, t);
    });
  }
  // The output is read without the logger's lock, so all threads must have finished first.
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter->fired.load(), kThreads * kEach);
  // The back-reference \1 requires the thread number in the logger field to equal the one ending
  // the message. A line mixed from two threads' entries would fail even if its shape were right.
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+ \[t(\d)\] INFO: message \d+ of \1)");
  std::size_t lines = 0;
  std::string_view text = f.out.text();
  // Cuts off one line per round. Text after the last newline would not be counted, but the write
  // count below would then differ.
  for (std::size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1), ++lines) {
    EXPECT_TRUE(std::regex_match(std::string(text.substr(0, nl)), line)) << text.substr(0, nl);
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(f.out.writes(), kThreads * kEach);
}

}  // namespace
}  // namespace tpa::log
