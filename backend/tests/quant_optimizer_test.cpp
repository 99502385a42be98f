// The covariance estimate and the long-only mean-variance optimiser.
#include "quant/optimizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace orv::quant;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// Off the diagonal goes the covariance rho·s1·s2; for 0.2, 0.3 and 0.5 the matrix is 0.04, 0.03,
// 0.03, 0.09.
MatrixXd covariance(double s1, double s2, double rho) {
  MatrixXd c(2, 2);
  c << s1 * s1, rho * s1 * s2, rho * s1 * s2, s2 * s2;
  return c;
}

struct TwoAssetCase {
  double s1, s2, rho;
};

class TwoAssetMinimumVariance : public ::testing::TestWithParam<TwoAssetCase> {};

// With one free weight the variance is a convex parabola in w1, so clipping its vertex to [0, 1]
// gives the long-only minimum; equal means of 8 % keep expected return out of the choice.
TEST_P(TwoAssetMinimumVariance, MatchesTheClosedForm) {
  const auto [s1, s2, rho] = GetParam();
  const MatrixXd c = covariance(s1, s2, rho);
  // w1 = (s2^2 - s12) / (s1^2 + s2^2 - 2 s12), held within [0, 1] by the long-only bound.
  const double s12 = rho * s1 * s2;
  // For 0.10, 0.30 and 0.9: s12 = 0.027, (0.09 - 0.027) / (0.01 + 0.09 - 0.054) = 1.37, clamped to
  // 1, all in the first asset; for 0.20, 0.30 and 0 it is 0.09 / 0.13 = 0.692.
  const double w1 = std::clamp((s2 * s2 - s12) / (s1 * s1 + s2 * s2 - 2 * s12), 0.0, 1.0);
  OptimisationInput in;
  in.mu = VectorXd::Constant(2, 0.08);
  in.cov = c;
  in.goal = OptimisationGoal::MinVolatility;
  const auto out = optimise_portfolio(in);
  EXPECT_NEAR(out.weights(0), w1, 1e-9);
  EXPECT_NEAR(out.weights(1), 1 - w1, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Quant, TwoAssetMinimumVariance,
                         ::testing::Values(TwoAssetCase{0.20, 0.30, 0.0}, TwoAssetCase{0.25, 0.25, 0.5},
                                           TwoAssetCase{0.15, 0.40, -0.3}, TwoAssetCase{0.35, 0.18, 0.6},
                                           // the unconstrained answer would short the riskier asset
                                           TwoAssetCase{0.10, 0.30, 0.9}));

// The tangency portfolio is the inverse covariance times the excess returns, scaled to sum to 1;
// with every weight positive the long-only bound is slack, so MaxSharpe must land on it.
TEST(PortfolioOptimiser, MaxSharpeWithInteriorWeightsIsTheTangencyPortfolio) {
  MatrixXd c(3, 3);
  c << 0.04, 0.006, 0.004, 0.006, 0.09, 0.012, 0.004, 0.012, 0.0625;
  VectorXd mu(3);
  mu << 0.09, 0.13, 0.11;
  OptimisationInput in;
  in.mu = mu;
  in.cov = c;
  in.risk_free = 0.03;
  in.goal = OptimisationGoal::MaxSharpe;
  const VectorXd excess = mu - VectorXd::Constant(3, in.risk_free);
  VectorXd tangency = c.ldlt().solve(excess);
  tangency /= tangency.sum();
  // A negative weight here would differ from any long-only answer and void the comparison.
  ASSERT_GT(tangency.minCoeff(), 0) << "the case must have an interior tangency portfolio";
  const auto out = optimise_portfolio(in);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.weights(i), tangency(i), 1e-6);
  const double sharpe = (tangency.dot(mu) - in.risk_free) / std::sqrt(tangency.dot(c * tangency));
  EXPECT_NEAR(out.figures.sharpe, sharpe, 1e-9);
}

// A year of daily returns of ten assets with a common factor, as rows.
MatrixXd random_returns(unsigned seed, int days, int assets) {
  // A fixed seed makes every run draw the same returns, so the tolerances hold run after run.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z(0, 1);
  MatrixXd r(days, assets);
  std::vector<double> beta(static_cast<size_t>(assets)), own(static_cast<size_t>(assets)), drift(static_cast<size_t>(assets));
  for (int j = 0; j < assets; ++j) {
    // Asset j gets beta 0.5 + 0.1j, own daily volatility 0.008 + 0.001j and a drift cycling
    // -0.0001, 0.0001, 0.0003, 0.0005 with j mod 4, so the assets differ in risk and return.
    beta[static_cast<size_t>(j)] = 0.5 + 0.1 * j;
    own[static_cast<size_t>(j)] = 0.008 + 0.001 * j;
    drift[static_cast<size_t>(j)] = 0.0002 * (j % 4) - 0.0001;
  }
  for (int t = 0; t < days; ++t) {
    // One market draw per day, shared by every asset, is what correlates the columns.
    const double market = 0.01 * z(rng);
    for (int j = 0; j < assets; ++j)
      r(t, j) = drift[static_cast<size_t>(j)] + beta[static_cast<size_t>(j)] * market + own[static_cast<size_t>(j)] * z(rng);
  }
  return r;
}

struct GoalCase {
  OptimisationGoal goal;
  double max_weight;
  double risk_fraction;
};

class RandomTenAssets : public ::testing::TestWithParam<GoalCase> {};

TEST_P(RandomTenAssets, WeightsSumToOneWithinTheirBoundsAndBeatFeasibleAlternatives) {
  const GoalCase g = GetParam();
  const MatrixXd returns = random_returns(7, 252, 10);
  OptimisationInput in;
  // Daily means and the shrunk daily covariance are annualised by 252 trading days.
  in.mu = returns.colwise().mean().transpose() * 252;
  in.cov = ledoit_wolf(returns).matrix * 252;
  in.risk_free = 0.02;
  in.goal = g.goal;
  in.max_weight = g.max_weight;
  in.risk_fraction = g.risk_fraction;
  const auto out = optimise_portfolio(in);
  EXPECT_NEAR(out.weights.sum(), 1, 1e-12);
  EXPECT_GE(out.weights.minCoeff(), 0);
  EXPECT_LE(out.weights.maxCoeff(), g.max_weight + 1e-12);

  // No random feasible portfolio does better at the goal.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  // Lowest reachable volatility under the same cap; the brace list fills OptimisationInput in its
  // declared field order, so it must follow that order.
  const double vmin = optimise_portfolio({in.mu, in.cov, in.risk_free, OptimisationGoal::MinVolatility, g.max_weight, 1})
                          .figures.volatility;
  for (int k = 0; k < 2000; ++k) {
    VectorXd w(10);
    // Normalising independent exponential draws gives a Dirichlet(1, ..., 1) sample.
    for (int i = 0; i < 10; ++i) w(i) = -std::log(u(rng)); // uniform on the simplex
    w /= w.sum();
    // Draws above the cap are infeasible and skipped.
    if (w.maxCoeff() > g.max_weight) continue;
    const auto f = portfolio_figures(w, in.mu, in.cov, in.risk_free);
    switch (g.goal) {
    case OptimisationGoal::MinVolatility: EXPECT_GE(f.volatility, out.figures.volatility - 1e-12); break;
    case OptimisationGoal::MaxSharpe: EXPECT_LE(f.sharpe, out.figures.sharpe + 1e-9); break;
    case OptimisationGoal::MaxReturn:
      // Returns are compared only among mixes within the reported volatility cap, since riskier
      // mixes may return more.
      if (f.volatility <= out.volatility_cap) {
        EXPECT_LE(f.expected_return, out.figures.expected_return + 1e-9);
      }
      break;
    }
  }
  // The cap must be honoured and cannot lie below the minimum volatility, or no portfolio could
  // meet it.
  if (g.goal == OptimisationGoal::MaxReturn) {
    EXPECT_LE(out.figures.volatility, out.volatility_cap + 1e-9);
    EXPECT_GE(out.volatility_cap, vmin);
  }
}

INSTANTIATE_TEST_SUITE_P(Quant, RandomTenAssets,
                         ::testing::Values(GoalCase{OptimisationGoal::MinVolatility, 1.0, 1},
                                           GoalCase{OptimisationGoal::MinVolatility, 0.15, 1},
                                           GoalCase{OptimisationGoal::MaxSharpe, 1.0, 1},
                                           GoalCase{OptimisationGoal::MaxSharpe, 0.4, 1},
                                           GoalCase{OptimisationGoal::MaxReturn, 1.0, 0.25},
                                           GoalCase{OptimisationGoal::MaxReturn, 0.6, 0.5},
                                           GoalCase{OptimisationGoal::MaxReturn, 1.0, 1}));

TEST(PortfolioOptimiser, BudgetSolverMeetsTheOptimalityConditions) {
  // Random positive definite problems with linear terms: at the answer the gradient is the same
  // on every weight strictly inside its bounds, no larger on weights at 0, no smaller at the cap.
  std::mt19937_64 rng(3);
  std::normal_distribution<double> z(0, 1);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 2 + trial % 12;
    MatrixXd a(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a(i, j) = z(rng);
    // a·aᵀ/n is positive semidefinite; the 0.01 ridge makes q positive definite, so each trial has
    // a single minimum.
    const MatrixXd q = a * a.transpose() / n + 0.01 * MatrixXd::Identity(n, n);
    VectorXd c(n);
    for (int i = 0; i < n; ++i) c(i) = z(rng);
    // n weights of at most upper can reach a sum of 1 only if n·upper ≥ 1; for n = 2 at trial 0
    // the cap is max(0.5, 0.2) = 0.5.
    const double upper = std::max(1.0 / n, 0.2 + 0.1 * (trial % 5));
    const auto r = solve_budget_qp(q, c, upper);
    ASSERT_TRUE(r.converged);
    const VectorXd g = q * r.w + c;
    // The interior weights share one gradient value, the multiplier of the budget; averaging it
    // absorbs rounding, and the checks below compare every weight against it.
    double level = 0;
    int inside = 0;
    for (int i = 0; i < n; ++i)
      if (r.w(i) > 1e-9 && r.w(i) < upper - 1e-9) level += g(i), ++inside;
    // With every weight at a bound there is no level to compare against, so the trial is skipped.
    if (inside == 0) continue;
    level /= inside;
    for (int i = 0; i < n; ++i) {
      // Growing a zero weight must not lower the objective, so its gradient is at least the level;
      // shrinking a capped weight must not either, so its gradient is at most the level.
      if (r.w(i) <= 1e-9) {
        EXPECT_GE(g(i), level - 1e-7);
      } else if (r.w(i) >= upper - 1e-9) {
        EXPECT_LE(g(i), level + 1e-7);
      } else {
        EXPECT_NEAR(g(i), level, 1e-7);
      }
    }
  }
}

// Identical columns make the sample covariance singular; shrinkage must still leave a positive
// definite matrix the optimiser can use.
TEST(PortfolioOptimiser, IdenticalSeriesStillOptimise) {
  MatrixXd returns = random_returns(5, 252, 3);
  returns.col(1) = returns.col(0); // the same stock listed twice
  const ShrunkCovariance shrunk = ledoit_wolf(returns);
  EXPECT_GT(shrunk.shrinkage, 0);
  EXPECT_EQ(shrunk.matrix.llt().info(), Eigen::Success) << "the shrunk covariance must be positive definite";
  for (OptimisationGoal goal : {OptimisationGoal::MaxSharpe, OptimisationGoal::MinVolatility, OptimisationGoal::MaxReturn}) {
    OptimisationInput in;
    in.mu = returns.colwise().mean().transpose() * 252;
    // Both copies get the same mean, at least 0.05.
    in.mu(0) = in.mu(1) = std::abs(in.mu(0)) + 0.05; // make the pair worth holding
    in.cov = shrunk.matrix * 252;
    in.goal = goal;
    in.risk_fraction = 0.5;
    const auto out = optimise_portfolio(in);
    EXPECT_NEAR(out.weights.sum(), 1, 1e-12);
    EXPECT_TRUE(out.weights.allFinite());
    EXPECT_NEAR(out.weights(0), out.weights(1), 1e-6) << "the two copies are interchangeable";
    EXPECT_TRUE(std::isfinite(out.figures.sharpe));
  }
}

// Fifteen days of the same draws estimate far worse than 5000, so they should be shrunk harder.
TEST(LedoitWolf, ShrinksLittleWithLongHistoryAndMoreWithShort) {
  const MatrixXd longer = random_returns(9, 5000, 10);
  const MatrixXd shorter = longer.topRows(15);
  const double a = ledoit_wolf(longer).shrinkage, b = ledoit_wolf(shorter).shrinkage;
  EXPECT_LT(a, 0.1);
  EXPECT_GT(b, a);
  EXPECT_LE(b, 1);
  // The estimate keeps the average variance: the target is that variance times the identity.
  const MatrixXd centred = shorter.rowwise() - shorter.colwise().mean();
  const MatrixXd sample = centred.transpose() * centred / 15.0;
  EXPECT_NEAR(ledoit_wolf(shorter).matrix.trace(), sample.trace(), 1e-15);
}

// Both means are -5 % against a 3 % risk-free rate, so no mix has positive excess return and
// MaxSharpe must fall back to the minimum-volatility weights.
TEST(PortfolioOptimiser, MaxSharpeWithoutExcessReturnTakesTheLeastVolatileMix) {
  OptimisationInput in;
  in.mu = VectorXd::Constant(2, -0.05);
  in.cov = covariance(0.2, 0.3, 0.2);
  in.risk_free = 0.03;
  in.goal = OptimisationGoal::MaxSharpe;
  const auto out = optimise_portfolio(in);
  EXPECT_TRUE(out.no_excess_return);
  in.goal = OptimisationGoal::MinVolatility;
  EXPECT_NEAR(out.weights(0), optimise_portfolio(in).weights(0), 1e-12);
}

// Uncorrelated assets of equal variance: everything in one asset scores 0, a quarter in each
// scores 75.
TEST(PortfolioFigures, DiversificationScoreRunsFromOneHoldingToManyIndependentOnes) {
  const MatrixXd c = 0.04 * MatrixXd::Identity(4, 4);
  const VectorXd mu = VectorXd::Constant(4, 0.1);
  VectorXd single = VectorXd::Zero(4);
  single(0) = 1;
  EXPECT_NEAR(portfolio_figures(single, mu, c, 0).diversification_score, 0, 1e-12);
  EXPECT_NEAR(portfolio_figures(VectorXd::Constant(4, 0.25), mu, c, 0).diversification_score, 75, 1e-9);
}

} // namespace
