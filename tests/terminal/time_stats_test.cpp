/*
 * Checks the quantiles of TimeStats, which are approximate inside the range but exact at the
 * largest value. Values go in through Add in any order, and results are compared with nearest
 * ranks within a relative error of 0.2 percent.
 */
#include "time_stats.h"

#include <gtest/gtest.h>

#include <random>

using zterm::TimeStats;

TEST(TimeStats, QuantilesWithinTheirBucketAndExactEnds) {
  TimeStats none;
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.Quantile(0.5), 0.0);

  TimeStats one;
  one.Add(0.4321);
  EXPECT_EQ(one.Quantile(0.5), 0.4321);
  EXPECT_EQ(one.Quantile(0.99), 0.4321);

  // 1..1000 ms in a shuffled order: nearest ranks 500 and 990.
  std::vector<double> values;
  for (int i = 1; i <= 1000; ++i) values.push_back(i);
  std::shuffle(values.begin(), values.end(), std::mt19937(7));
  TimeStats many;
  for (double v : values) many.Add(v);
  EXPECT_EQ(many.Count(), 1000u);
  EXPECT_EQ(many.Min(), 1.0);
  EXPECT_EQ(many.Max(), 1000.0);
  EXPECT_NEAR(many.Quantile(0.5), 500, 500 * 0.002);
  EXPECT_NEAR(many.Quantile(0.99), 990, 990 * 0.002);
  EXPECT_EQ(many.Quantile(1.0), 1000.0);
  EXPECT_NEAR(many.Quantile(0.001), 1, 0.002);

  // Sub-microsecond times and a long tail stay apart.
  TimeStats tail;
  for (int i = 0; i < 99; ++i) tail.Add(0.0004);
  tail.Add(250);
  // Of 100 values the 0.99 quantile is the 99th, still a short one; only the 100th is the 250.
  EXPECT_NEAR(tail.Quantile(0.99), 0.0004, 0.000001);
  EXPECT_EQ(tail.Quantile(1.0), 250.0);
}
