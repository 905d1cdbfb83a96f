/*
 * Eight threads create config maps against one simulator at the same time, then the test checks
 * that no create failed, no id was given twice, and both the API and the simulator's store hold
 * all of them. Threads share no client and write only to their own slot of made and failures, so
 * no lock is needed, but both may be read only after the joins.
 */
#include <set>
#include <thread>

#include "core_fixture.h"

namespace simcore {
namespace {

using ConcurrencyTest = CoreTest;

TEST_F(ConcurrencyTest, ParallelCreatesKeepConsistentState) {
  constexpr int kThreads = 8;
  constexpr int kTotal = 100;
  std::string token = clientToken();
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client http("127.0.0.1", sim_->port());
      // Steps of kThreads split the numbers without overlap: thread 3 takes 3, 11 and so on up to
      // 99. Threads 0 to 3 make 13 maps each and the others 12, which gives 100.
      for (int i = t; i < kTotal; i += kThreads) {
        Json body{{"name", "m" + std::to_string(i)}, {"data", {{"i", i}}}};
        auto r = http.Post("/1.0/config_maps", bearer(token), body.dump(), "application/json");
        if (!r || r->status != 201) {
          ++failures[t];
          continue;
        }
        made[t].push_back(parse(r->body).value("id", ""));
      }
    });
  }
  for (auto& th : threads) th.join();

  std::set<std::string> ids;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    ids.insert(made[t].begin(), made[t].end());
  }
  // The set folds equal ids together, so a repeated id shows up as a count below 100.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kTotal));

  auto list = http_->Get("/1.0/config_maps", bearer(token));
  ASSERT_TRUE(list);
  Json maps = parse(list->body);
  ASSERT_EQ(maps.size(), static_cast<std::size_t>(kTotal));
  std::set<int> seen;
  for (const auto& m : maps) {
    EXPECT_TRUE(ids.contains(m.value("id", "")));
    seen.insert(m["data"].value("i", -1));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTotal));
  EXPECT_EQ(sim_->listIds("config_maps").size(), static_cast<std::size_t>(kTotal));
}

}  // namespace
}  // namespace simcore
