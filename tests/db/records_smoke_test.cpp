/*
 * Feeds small inputs, such as an empty object, array or result list, to the readers of stored and
 * received records, and writes two default-made records to text as a quick check.
 */
#include <gtest/gtest.h>

#include "db/answers.h"
#include "db/arguments.h"
#include "db/lines.h"
#include "db/snapshot.h"
#include "db/views.h"

namespace caisse {
namespace {

TEST(RecordsSmoke, EveryRecordReadsAndWrites) {
  auto s = read_snapshot("{}");
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_TRUE(snapshot_readable(*s));
  EXPECT_TRUE(read_push_answer(R"({"results":[]})"));
  EXPECT_TRUE(read_lines_json("[]"));
  EXPECT_TRUE(cart_from_value(json::Value::array()));
  StateView v;
  EXPECT_FALSE(json::to_text(v).empty());
  EXPECT_EQ(json::to_text(SellingCheck{}), R"({"allowed":true,"level":"ok","message":""})");
}

}  // namespace
}  // namespace caisse
