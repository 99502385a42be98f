#pragma once
// Mean-variance portfolio optimisation: a shrunk covariance estimate, an exact active-set solver
// for the long-only budget problem, and the three goals (maximum Sharpe ratio, minimum
// volatility, maximum return under a volatility cap).
#include <Eigen/Dense>

#include <string>
#include <vector>

namespace orv::quant {

// Sample covariance shrunk toward a multiple of the identity (Ledoit and Wolf, "A
// well-conditioned estimator for large-dimensional covariance matrices", 2004). `returns` holds
// one observation per row and one asset per column. The result is positive definite whenever
// the assets vary at all, even when two columns are identical.
struct ShrunkCovariance {
  Eigen::MatrixXd matrix;
  double shrinkage = 0; // weight of the identity target, 0..1
};
ShrunkCovariance ledoit_wolf(const Eigen::MatrixXd &returns);

// Minimises 1/2 w'Qw + c'w subject to sum(w) = 1 and 0 <= w_i <= upper, with Q symmetric
// positive definite (upper is raised to 1/n when lower). Primal active-set method: every iterate is
// feasible; it stops when the gradient is equal across the free weights and every bound
// multiplier is non-negative, both within tolerance * (1 + max(|Qw|, |c|)).
struct BudgetQpResult {
  Eigen::VectorXd w;
  int iterations = 0;
  bool converged = false;
};
BudgetQpResult solve_budget_qp(const Eigen::MatrixXd &Q, const Eigen::VectorXd &c, double upper,
                               double tolerance = 1e-10);

enum class OptimisationGoal { MaxSharpe, MinVolatility, MaxReturn };

// Annualised figures of a portfolio, as fractions (0.12 = 12 %).
struct PortfolioFigures {
  double expected_return = 0;
  double volatility = 0;
  double sharpe = 0;
  // 100 * (1 - 1 / DR^2), DR = sum(w_i sigma_i) / sigma_p (the diversification ratio): 0 for a
  // single holding, 100 * (1 - 1/n) for n equal, uncorrelated holdings.
  double diversification_score = 0;
};
PortfolioFigures portfolio_figures(const Eigen::VectorXd &w, const Eigen::VectorXd &mu, const Eigen::MatrixXd &cov,
                                   double risk_free);

struct OptimisationInput {
  Eigen::VectorXd mu;   // annualised expected returns
  Eigen::MatrixXd cov;  // annualised covariance (positive definite)
  double risk_free = 0; // annual rate
  OptimisationGoal goal = OptimisationGoal::MaxSharpe;
  double max_weight = 1; // largest weight of one holding, raised to 1/n when lower
  // Maximum return only: the volatility cap as a fraction of the way from the minimum-volatility
  // portfolio (0) to the unconstrained maximum-return portfolio (1).
  double risk_fraction = 1;
};

struct OptimisationResult {
  Eigen::VectorXd weights; // sum 1, each within [0, max_weight]
  PortfolioFigures figures;
  double max_weight = 1;         // the bound applied
  double volatility_cap = 0;     // maximum return only
  bool no_excess_return = false; // maximum Sharpe fell back to minimum volatility
};
OptimisationResult optimise_portfolio(const OptimisationInput &in);

// Tolerance of the one-dimensional searches along the efficient frontier, in the frontier
// parameter t in [0, 1) (risk aversion lambda = scale * t / (1 - t)).
constexpr double kFrontierTolerance = 1e-10;

} // namespace orv::quant
