// The usage engine's tests: a scratch network with one server volume, two
// drive letters on it and a printer port that is a file, spec files and
// records written as the console and the wrapper write them.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "tests/support/scratch_network.h"
#include "usage/usage.h"

namespace usage {

class UsageLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"sys", "sys/LOGS", "sys/APPS", "sys/ADMIN"}) net.dir(d);
    net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\n"
                  "VOLUME SERVER1\\SYS: $ROOT/sys\n"
                  "MAP F: SERVER1\\SYS:\n"
                  "MAP G: SERVER1\\SYS:\n"
                  "PRINTER LPT1 $ROOT/lpt1.prn\n",
                  "NET.CFG");
  }

  // A spec file as the console writes it.
  void writeSpec(const std::string& rel, const std::string& description,
                 const std::string& version = "") {
    std::string text = "[MESSAGES]\r\n[GENERAL]\r\nOS DOS\r\n";
    if (!version.empty()) text += "VERSION " + version + "\r\n";
    text += "DESCRIPTION " + description + "\r\nNAME X.EXE\r\n\r\n";
    net.file(rel, text);
  }
  // One completion record as the wrapper writes it.
  static std::string record(int64_t start, int64_t duration, const std::string& user,
                            const std::string& app) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "C\t%" PRId64 "\t%" PRId64 "\t%s\t%s  \r\n", start, duration,
                  user.c_str(), app.c_str());
    return buf;
  }

  // The totals of a log as the console's reports take them; an unopenable
  // log gives none.
  static AppUsageList appTotals(const std::string& logPath, int64_t from, int64_t to,
                                const std::optional<std::string>& user,
                                const std::function<void()>& onLine = [] {}) {
    AppUsageList list;
    list.logPath = logPath;
    dos::File log;
    std::string err;
    if (log.open(logPath, dos::OpenRead | dos::OpenBinary, &err)) {
      totalAppUsage(log, from, to, user, &list, onLine);
    }
    return list;
  }
  static UserUsageList userTotals(const std::string& logPath, int64_t from, int64_t to,
                                  const std::string& appName) {
    UserUsageList list;
    list.logPath = logPath;
    list.matchText = applicationMatchText(appName);
    list.from = from;
    list.to = to;
    dos::File log;
    std::string err;
    if (log.open(logPath, dos::OpenRead | dos::OpenBinary, &err)) totalUserUsage(log, &list, [] {});
    return list;
  }

  static constexpr const char* kLog = "SERVER1\\SYS:LOGS\\USAGE.LOG";
  static constexpr const char* kLogHost = "sys/LOGS/USAGE.LOG";

  scratchnet::Network net{"usage_test"};
};

}  // namespace usage
