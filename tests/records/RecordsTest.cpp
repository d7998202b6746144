// The production records without a server: the journal's lines and marks (whole lines
// from many threads, nothing compacted that waits or is damaged), the one-line JSON both
// ways, times as the query reads them, file logs read back with the query's filters,
// and connection strings shown without their password.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "ctl/ProductionLog.h"
#include "records/Database.h"
#include "records/FlatJson.h"
#include "records/Journal.h"
#include "records/RecordFilter.h"
#include "records/SetupRecord.h"

using namespace vexil;
using namespace vexil::records;

namespace {

std::string freshFolder(const char* name) {
  const std::string path = ::testing::TempDir() + "vexil-records-" + name + "-" + std::to_string(::getpid());
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

SetupRecord board(std::int32_t serial, const std::string& time = "2026-12-09T10:00:00.000Z") {
  SetupRecord r;
  r.id = newRecordId();
  r.time = time;
  r.station = "line-2";
  r.operatorName = "Zoë";
  r.address = "127.0.0.2:56790";
  r.type = 7163;
  r.version = "1.05";
  r.serial = serial;
  r.userText = "Marovantis Ltd.";
  r.result = "ok";
  r.programVersion = "1.00";
  return r;
}

// ---- One line of JSON ---------------------------------------------------------------

TEST(RecordLine, EveryFieldSurvivesTheRoundTripIncludingAwkwardTexts) {
  SetupRecord r = board(-2147483647 - 1);
  r.failure = "Error: \"quoted\", back\\slash,\nnew line, tab\t, bell\a, é, 中, 🎛";
  r.operatorName = "";
  r.userText.reset();
  r.type = 65535;
  const std::string line = recordJsonLine(r);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  std::string error;
  const auto back = parseRecordJsonLine(line, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, r);
  EXPECT_NE(line.find("\"operator\":null"), std::string::npos);
  EXPECT_NE(line.find("\"user_text\":null"), std::string::npos);
}

TEST(RecordLine, ReadsEscapesOtherWritersUse) {
  std::string error;
  const auto m = parseFlatObject(R"({"a":"\u00e9\ud83c\udf9b\/","b":-12,"c":null,"d":true})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(*m->at("a").text, "é🎛/");
  EXPECT_EQ(*m->at("b").integer, -12);
  EXPECT_TRUE(m->at("c").isNull());
  EXPECT_EQ(*m->at("d").integer, 1);
}

TEST(RecordLine, RefusesWhatIsNoRecord) {
  const SetupRecord r = board(5000);
  std::string line = recordJsonLine(r);
  line.pop_back();
  struct Case {
    std::string text;
    const char* why;
  };
  const std::vector<Case> cases = {
      {line.substr(0, line.size() - 1), "cut short"},
      {line + "x", "text after the object"},
      {R"({"id":"x","time":"2026-12-09T10:00:00.000Z","address":"a","result":"ok"})", "not a key"},
      {R"({"time":"2026-12-09T10:00:00.000Z","address":"a","result":"ok"})", "no key"},
      {R"({"a":{"b":1}})", "nested"},
      {R"({"a":1.5})", "fraction"},
      {R"({"a":"\ud83c"})", "lone surrogate"},
      {R"({"a":"\q"})", "bad escape"},
      {"{\"a\":\"tab\there\"}", "raw control character"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseRecordJsonLine(c.text, error)) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
  }
  // The serial and type fields hold their ranges, no more.
  std::string error;
  std::string wide = line;
  wide.replace(wide.find("\"serial\":5000"), 13, "\"serial\":2147483648");
  EXPECT_FALSE(parseRecordJsonLine(wide, error));
  std::string bigType = line;
  bigType.replace(bigType.find("\"type\":7163"), 11, "\"type\":65536");
  EXPECT_FALSE(parseRecordJsonLine(bigType, error));
}

TEST(RecordKey, KeysAreVersionFourUuidsAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = newRecordId();
    ASSERT_TRUE(isRecordId(id)) << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_FALSE(isRecordId("9b63c2e7-31b1-47d7-ab4b-0f69279830b"));
  EXPECT_FALSE(isRecordId("9b63c2e7x31b1-47d7-ab4b-0f69279830b7"));
  EXPECT_FALSE(isRecordId("9b63c2e7-31b1-47d7-ab4b-0f69279830bg"));
}

// ---- Times --------------------------------------------------------------------------

TEST(RecordTime, ReadsTheFormsAUserTypesAndTheLogsWrite) {
  const std::int64_t day = 86400000;
  EXPECT_EQ(parseUtcTime("1970-01-01"), 0);
  EXPECT_EQ(parseUtcTime("1970-01-02T00:00"), day);
  EXPECT_EQ(parseUtcTime("2024-02-29T12:00:00Z"), parseUtcTime("2024-02-29T13:00:00+01:00"));
  EXPECT_EQ(parseUtcTime("2024-02-29T12:00:00Z"), parseUtcTime("2024-02-29T10:30:00-01:30"));
  EXPECT_EQ(*parseUtcTime("2026-12-09T10:00:00.5Z") - *parseUtcTime("2026-12-09T10:00:00Z"), 500);
  EXPECT_EQ(*parseUtcTime("2000-03-01") - *parseUtcTime("2000-02-28"), 2 * day);  // 2000 is leap
  EXPECT_EQ(*parseUtcTime("1900-03-01") - *parseUtcTime("1900-02-28"), day);      // 1900 is not
  for (const char* bad : {"2023-02-29", "2026-13-01", "2026-00-10", "2026-12-32", "2026-12-09T24:00",
                          "2026-12-09T10:60", "2026-12-09T10:00:60", "2026-12-09T10:00:00.",
                          "2026-12-09T10", "2026-12-09Z", "26-12-09", "2026-12-09T10:00+1:00", "",
                          "yesterday"}) {
    EXPECT_FALSE(parseUtcTime(bad)) << bad;
  }
  // Before 1970 the milliseconds still count forward from the second.
  EXPECT_EQ(utcTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(-500))),
            "1969-12-31T23:59:59.500Z");
  EXPECT_EQ(parseUtcTime("1969-12-31T23:59:59.5"), -500);
  // What the records write reads back to the same millisecond.
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765274400123));
  EXPECT_EQ(parseUtcTime(utcTimeText(at)), 1765274400123);
}

// ---- The journal --------------------------------------------------------------------

TEST(JournalFile, WaitsUntilMarkedAndEmptiesOnlyWhenNothingWaits) {
  const std::string folder = freshFolder("journal");
  const std::string path = folder + "/deep/er/journal.jsonl";
  Journal journal(path);
  std::string error;
  ASSERT_TRUE(journal.open(error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "records are the station's";

  const SetupRecord a = board(1), b = board(2), c = board(3);
  for (const SetupRecord& r : {a, b, c}) ASSERT_TRUE(journal.append(r, error)) << error;
  JournalContents contents;
  ASSERT_TRUE(journal.read(contents, error));
  ASSERT_EQ(contents.waiting.size(), 3u);
  EXPECT_EQ(contents.waiting[0], a);
  EXPECT_EQ(contents.waiting[2], c);

  ASSERT_TRUE(journal.markSent({b.id}, error));
  ASSERT_TRUE(journal.compact(error));
  ASSERT_TRUE(journal.read(contents, error));
  EXPECT_EQ(contents.waiting.size(), 2u) << "nothing is emptied while records wait";
  EXPECT_EQ(contents.sent, 1u);
  EXPECT_EQ(contents.waiting[0].serial, 1);
  EXPECT_EQ(contents.waiting[1].serial, 3);

  // A mark written twice (a replay) counts once.
  ASSERT_TRUE(journal.markSent({a.id, c.id, c.id}, error));
  ASSERT_TRUE(journal.read(contents, error));
  EXPECT_TRUE(contents.waiting.empty());
  ASSERT_TRUE(journal.compact(error));
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(readFile(path + ".sent"), "");
  // The same descriptors go on appending after the emptying.
  ASSERT_TRUE(journal.append(board(4), error));
  ASSERT_TRUE(journal.read(contents, error));
  ASSERT_EQ(contents.waiting.size(), 1u);
  EXPECT_EQ(contents.waiting[0].serial, 4);
}

TEST(JournalFile, DamagedLinesAreKeptCountedAndNeverEmptiedAway) {
  const std::string path = freshFolder("damaged") + "/journal.jsonl";
  const SetupRecord a = board(1);
  writeFile(path, recordJsonLine(a) + "{\"id\":\"cut off\n" + "\n");
  Journal journal(path);
  std::string error;
  ASSERT_TRUE(journal.open(error)) << error;
  ASSERT_TRUE(journal.markSent({a.id}, error));
  JournalContents contents;
  ASSERT_TRUE(journal.read(contents, error));
  EXPECT_TRUE(contents.waiting.empty());
  EXPECT_EQ(contents.damaged, 1u);
  EXPECT_NE(contents.firstDamage.find("line 2"), std::string::npos) << contents.firstDamage;
  ASSERT_TRUE(journal.compact(error));
  EXPECT_NE(readFile(path).find("cut off"), std::string::npos);
}

TEST(JournalFile, ARecordAppendedAfterAWriteCutShortStillWaits) {
  // A full disk cut the second record's write; the third was appended after it on the
  // same line once there was room again.
  const std::string path = freshFolder("cut-write") + "/journal.jsonl";
  const SetupRecord a = board(1), b = board(2), c = board(3);
  const std::string cut = recordJsonLine(b).substr(0, 40);
  writeFile(path, recordJsonLine(a) + cut);
  Journal journal(path);
  std::string error;
  ASSERT_TRUE(journal.open(error)) << error;
  ASSERT_TRUE(journal.append(c, error)) << error;
  JournalContents contents;
  ASSERT_TRUE(journal.read(contents, error));
  ASSERT_EQ(contents.waiting.size(), 2u);
  EXPECT_EQ(contents.waiting[0], a);
  EXPECT_EQ(contents.waiting[1], c);
  EXPECT_EQ(contents.damaged, 1u) << "the cut record is damage, kept in the file";
  // A user text that looks like the start of a record is text, not a record.
  SetupRecord d = board(4);
  d.userText = "{\"id\":\"x\"}";
  ASSERT_TRUE(journal.append(d, error)) << error;
  ASSERT_TRUE(journal.read(contents, error));
  ASSERT_EQ(contents.waiting.size(), 3u);
  EXPECT_EQ(contents.waiting[2], d);
}

TEST(JournalFile, ALinkInPlaceOfTheJournalIsNotFollowed) {
  const std::string folder = freshFolder("link");
  writeFile(folder + "/elsewhere", "");
  ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), (folder + "/journal.jsonl").c_str()), 0);
  Journal journal(folder + "/journal.jsonl");
  std::string error;
  EXPECT_FALSE(journal.open(error));
  EXPECT_NE(error.find("journal"), std::string::npos) << error;
}

TEST(JournalFile, ThreadsAndTwoJournalsOnOneFileWriteWholeLines) {
  const std::string path = freshFolder("threads") + "/journal.jsonl";
  Journal first(path), second(path);
  std::string error;
  ASSERT_TRUE(first.open(error));
  ASSERT_TRUE(second.open(error));
  constexpr int kThreads = 8, kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Journal& j = t % 2 ? first : second;
      for (int i = 0; i < kEach; ++i) {
        SetupRecord r = board(t * kEach + i);
        r.failure = std::string(static_cast<std::size_t>(500 + t * 97), 'x');  // lines of many lengths
        std::string e;
        EXPECT_TRUE(j.append(r, e)) << e;
      }
    });
  }
  for (auto& t : threads) t.join();
  JournalContents contents;
  ASSERT_TRUE(first.read(contents, error));
  EXPECT_EQ(contents.damaged, 0u) << contents.firstDamage;
  std::set<std::int32_t> serials;
  for (const auto& r : contents.waiting) serials.insert(*r.serial);
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(JournalFile, EachDestinationHasAJournalOfItsOwnNamedWithoutThePassword) {
  EXPECT_EQ(destinationKey("postgresql://vexil:secret@db.example:6543/production"),
            "vexil@db.example_6543_production");
  EXPECT_EQ(destinationKey("postgresql://line%2F2@127.0.0.1/prod?sslmode=require"),
            "line_2@127.0.0.1_5432_prod");
  EXPECT_EQ(destinationKey("host=10.0.0.5 port=5433 dbname=a/b user=u password=pw"), "u@10.0.0.5_5433_a_b");
}

// ---- Connection strings shown -------------------------------------------------------

TEST(Destination, ThePasswordIsNeverShown) {
  EXPECT_EQ(displayDestination("postgresql://vexil:s3cr%40t@127.0.0.1:5432/prod"),
            "postgresql://vexil@127.0.0.1:5432/prod");
  EXPECT_EQ(displayDestination("postgres://vexil:pw@host"), "postgres://vexil@host");
  EXPECT_EQ(displayDestination("postgresql://u@h/db?password=pw&sslmode=require"),
            "postgresql://u@h/db?password=***&sslmode=require");
  EXPECT_EQ(displayDestination("host=h password=pw dbname=d"), "host=h password=*** dbname=d");
  EXPECT_EQ(displayDestination("postgresql://h:5432/db"), "postgresql://h:5432/db");
  EXPECT_EQ(displayDestination("postgresql://[::1]:5432/db"), "postgresql://[::1]:5432/db");
  // Every parameter that holds a secret, however it is written.
  EXPECT_EQ(displayDestination("postgresql://u@h/db?sslmode=require&sslpassword=hunter2"),
            "postgresql://u@h/db?sslmode=require&sslpassword=***");
  EXPECT_EQ(displayDestination("host=h password = hunter2 dbname=d"), "host=h password = *** dbname=d");
  EXPECT_EQ(displayDestination("host=h password='hunter 2 x' dbname=d"), "host=h password=*** dbname=d");
  EXPECT_EQ(displayDestination("host=h password='it\\'s' port=1"), "host=h password=*** port=1");
  // A '/' or ':' left unencoded in the password does not move the end of the user part.
  EXPECT_EQ(displayDestination("postgresql://u:pa/ss@127.0.0.1/db"), "postgresql://u@127.0.0.1/db");
  EXPECT_EQ(displayDestination("postgresql://u:a:b@h/db"), "postgresql://u@h/db");
  EXPECT_EQ(displayDestination("postgresql://u@[::1]:5432/db"), "postgresql://u@[::1]:5432/db");
  // What libpq cannot read is said without the token it quotes, and a port that is not a
  // number (the usual sign of such a password) is a problem, not an outage.
  for (const char* uri : {"postgresql://u:p%zzsecret@h/db", "postgresql://u:sec%00ret@h/db",
                          "postgresql://u:pa/secret@127.0.0.1/db"}) {
    const auto problem = connectionStringProblem(uri);
    ASSERT_TRUE(problem) << uri;
    EXPECT_EQ(problem->find("secret"), std::string::npos) << *problem;
    EXPECT_EQ(displayDestination(uri).find("secret"), std::string::npos) << displayDestination(uri);
  }
  EXPECT_FALSE(connectionStringProblem("postgresql://u:pw@h1:5432,h2:5433/db"));
  EXPECT_FALSE(connectionStringProblem("postgresql://u:p%2Fw@127.0.0.1/db"));
  EXPECT_TRUE(isDatabaseUri("postgresql://h/db"));
  EXPECT_TRUE(isDatabaseUri("postgres://h/db"));
  EXPECT_FALSE(isDatabaseUri("setup.csv"));
  EXPECT_FALSE(isDatabaseUri("postgresql.csv"));
}

// ---- File logs read back ------------------------------------------------------------

ctl::LogRecord fileLine(std::int32_t serial, const char* time, const char* result, const char* failure) {
  return {time, "127.0.0.2:56790", ctl::BoardIdentity{7163, "1.05", serial}, result, failure};
}

TEST(FileLogQuery, CsvAndJsonLinesLogsAnswerTheSameQuestions) {
  const std::string folder = freshFolder("filelog");
  const std::vector<ctl::LogRecord> lines = {
      fileLine(5000, "2026-12-08T23:59:59.999Z", "ok", ""),
      fileLine(5001, "2026-12-09T00:00:00.000Z", "rejected", "Error: wrong type, \"7058\"\nsecond line"),
      fileLine(5000, "2026-12-09T08:00:00.000Z", "no-answer", "No answer"),
  };
  std::string csv = ctl::csvLogHeader(), jsonl;
  for (const auto& l : lines) {
    csv += ctl::csvLogLine(l);
    jsonl += ctl::jsonLogLine(l);
  }
  ctl::LogRecord unread = fileLine(0, "2026-12-09T09:00:00.000Z", "no-answer", "");
  unread.identity.reset();
  csv += ctl::csvLogLine(unread);
  jsonl += ctl::jsonLogLine(unread);
  writeFile(folder + "/log.csv", csv);
  writeFile(folder + "/log.jsonl", jsonl);

  for (const char* file : {"/log.csv", "/log.jsonl"}) {
    SCOPED_TRACE(file);
    std::string error;
    const auto all = readFileLog(folder + file, {}, error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 4u);
    EXPECT_EQ((*all)[1].failure, "Error: wrong type, \"7058\"\nsecond line");
    EXPECT_FALSE((*all)[3].serial);
    EXPECT_FALSE((*all)[3].type);

    RecordFilter bySerial;
    bySerial.serial = 5000;
    EXPECT_EQ(readFileLog(folder + file, bySerial, error)->size(), 2u);
    RecordFilter since;
    since.sinceMs = parseUtcTime("2026-12-09");  // the first moment of the day counts
    EXPECT_EQ(readFileLog(folder + file, since, error)->size(), 3u);
    RecordFilter both = since;
    both.serial = 5000;
    both.result = "no-answer";
    const auto one = readFileLog(folder + file, both, error);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].time, "2026-12-09T08:00:00.000Z");
  }
}

TEST(FileLogQuery, AFileThatIsNoLogIsRefusedNamingIt) {
  const std::string folder = freshFolder("nolog");
  std::string error;
  EXPECT_FALSE(readFileLog(folder + "/missing.csv", {}, error));
  EXPECT_NE(error.find("missing.csv"), std::string::npos);
  writeFile(folder + "/other.csv", "a,b,c\n1,2,3\n");
  EXPECT_FALSE(readFileLog(folder + "/other.csv", {}, error));
  EXPECT_NE(error.find("\"time\""), std::string::npos) << error;
  writeFile(folder + "/cut.csv", ctl::csvLogHeader() + "2026-12-09T00:00:00.000Z,a,1,1.05,2,ok,\"open quote\n");
  EXPECT_FALSE(readFileLog(folder + "/cut.csv", {}, error));
  writeFile(folder + "/empty.csv", "");
  const auto none = readFileLog(folder + "/empty.csv", {}, error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(FileLogQuery, TheTableKeepsOneLinePerRecordAndItsColumnsAligned) {
  SetupRecord a = board(5000), b = board(123456);
  b.failure = "two\nlines";
  b.station.clear();
  const std::string table = recordTable({a, b});
  std::vector<std::string> rows;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].find("serial"), rows[1].find("5000"));
  EXPECT_EQ(rows[0].find("serial"), rows[2].find("123456"));
  EXPECT_NE(rows[2].find("two lines"), std::string::npos);
  EXPECT_NE(rows[2].find("  -  "), std::string::npos) << "an unknown station shows as '-'";
}

}  // namespace
