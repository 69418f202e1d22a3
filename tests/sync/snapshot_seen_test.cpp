// What every reader of the catalogue sees once a sync pass has stored a new
// snapshot, or pairing as another device has emptied the tables: the very
// next quote, catalog, state and checkout answer from the new one, on this
// thread and on another that keeps calling while the pass runs.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "auth/state.h"
#include "selling/catalog.h"
#include "selling/checkout.h"
#include "selling/register.h"
#include "sync/sync_fixture.h"

namespace caisse::test {
namespace {

constexpr std::int64_t AWA = 12;  // manager of the sample scenario
const std::vector<CartLine> TWO_BISSAP = {CartLine{3, Quantity(200), std::nullopt, {}, std::nullopt}};

class SnapshotSeen : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    pair_ok();
    state().login.lock()->current = LoginState::Current{AWA, state().clock.mono()};
    ASSERT_TRUE(open_register(state(), Money(0)));
    ASSERT_TRUE(sync_now(state()));  // the opening is confirmed: nothing waits
  }

  // The sample scenario with the bissap dearer and renamed, and the shop renamed.
  void serve_changed_snapshot() {
    json::Value changed = fake::Backoffice::sample_scenario()["snapshot"];
    for (auto& p : changed["products"])
      if (p["id"] == 3) {
        p["price"] = "650";
        p["name"] = "Bissap 50 cl";
      }
    changed["company"]["name"] = "Boutique neuve";
    fake.set_snapshot(changed);
  }

  Money quoted() {
    auto q = quote(state(), TWO_BISSAP, std::nullopt);
    EXPECT_TRUE(q) << q.error().message;
    return q ? q->total : Money(-1);
  }

  std::string bissap_name() {
    auto items = catalog(state());
    EXPECT_TRUE(items) << items.error().message;
    if (!items) return "";
    for (const auto& i : *items)
      if (i.id == 3) return i.name;
    return "";
  }
};

TEST_F(SnapshotSeen, ASyncPassIsSeenByTheVeryNextCalls) {
  ASSERT_EQ(quoted(), Money(1000));
  ASSERT_EQ(bissap_name(), "Bissap 33 cl");
  ASSERT_EQ(caisse::state(state()).value().company.value_or(Company{}).name, "Boutique");

  serve_changed_snapshot();
  ASSERT_TRUE(sync_now(state()));

  EXPECT_EQ(quoted(), Money(1300));
  EXPECT_EQ(bissap_name(), "Bissap 50 cl");
  auto text = catalog_text(state());
  ASSERT_TRUE(text);
  EXPECT_NE(text->text.find(R"("name":"Bissap 50 cl")"), std::string::npos);
  EXPECT_EQ(text->text.find("Bissap 33 cl"), std::string::npos);
  EXPECT_EQ(caisse::state(state()).value().company.value_or(Company{}).name, "Boutique neuve");
  auto sale = checkout(state(), "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c", TWO_BISSAP, Payment{"card", std::nullopt, Money(1300)});
  ASSERT_TRUE(sale) << sale.error().message;
  EXPECT_EQ(sale->total, Money(1300));
}

TEST_F(SnapshotSeen, AnotherThreadSeesTheNewSnapshotOnceThePassHasStoredIt) {
  serve_changed_snapshot();
  std::atomic<bool> stored{false};
  std::atomic<bool> stop{false};
  struct Seen {
    bool after_store;
    std::int64_t total;
    std::string company;
  };
  std::vector<Seen> seen;
  std::thread reader([&] {
    while (!stop) {
      const bool after = stored;  // read before the calls: a call begun after the pass returned
      auto q = quote(state(), TWO_BISSAP, std::nullopt);
      auto view = caisse::state(state());
      seen.push_back(Seen{after, q ? q->total.v : -1, view ? view->company.value_or(Company{}).name : "?"});
      if (after && seen.size() > 2 && std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.after_store; }) >= 20)
        break;
    }
  });
  ASSERT_TRUE(sync_now(state()));
  stored = true;
  reader.join();

  ASSERT_FALSE(seen.empty());
  bool new_seen = false;
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.total == 1000 || s.total == 1300) << s.total;
    if (s.after_store) {
      EXPECT_EQ(s.total, 1300);
      EXPECT_EQ(s.company, "Boutique neuve");
    }
    if (new_seen) {
      EXPECT_EQ(s.total, 1300) << "an old catalogue after the new one";
    }
    new_seen = new_seen || s.total == 1300;
  }
  EXPECT_TRUE(new_seen);
  auto sale = checkout(state(), "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0d", TWO_BISSAP, Payment{"card", std::nullopt, Money(1300)});
  ASSERT_TRUE(sale) << sale.error().message;
  EXPECT_EQ(sale->total, Money(1300));
}

TEST_F(SnapshotSeen, PairingAsAnotherDeviceLeavesNoCatalogueBehind) {
  ASSERT_EQ(quoted(), Money(1000));
  ASSERT_TRUE(catalog(state()));
  set_meta(meta_key::revoked, "1");
  script("sync/snapshot/", 500);  // the new device's first pull fails: its tables stay empty
  ASSERT_FALSE(pair(state(), fake.url(), "Z9X8"));
  ASSERT_EQ(meta(meta_key::device_code), "XYZ");

  auto q = quote(state(), TWO_BISSAP, std::nullopt);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().code, code::no_catalog);
  auto items = catalog(state());
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().code, code::no_catalog);
  auto text = catalog_text(state());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, code::no_catalog);
  auto view = caisse::state(state()).value();
  EXPECT_FALSE(view.company);
  EXPECT_FALSE(view.device);
  EXPECT_FALSE(view.session);
  EXPECT_FALSE(view.user) << "no staff list: nobody is signed in";
  auto sale = checkout(state(), "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0e", TWO_BISSAP, Payment{"card", std::nullopt, Money(1000)});
  ASSERT_FALSE(sale);
  EXPECT_EQ(sale.error().code, code::locked);
}

}  // namespace
}  // namespace caisse::test
