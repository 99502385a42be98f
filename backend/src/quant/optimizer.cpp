#include "quant/optimizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::quant {

using Eigen::MatrixXd;
using Eigen::VectorXd;

ShrunkCovariance ledoit_wolf(const MatrixXd &returns) {
  const auto t = returns.rows();
  const auto p = returns.cols();
  ShrunkCovariance out;
  if (t < 2 || p < 1) {
    out.matrix = MatrixXd::Zero(p, p);
    return out;
  }
  const MatrixXd x = returns.rowwise() - returns.colwise().mean();
  const double td = static_cast<double>(t), pd = static_cast<double>(p);
  const MatrixXd s = (x.transpose() * x) / td;
  // Norms are the normalised Frobenius norm of the paper: |A|^2 = trace(A A') / p.
  const double m = s.trace() / pd;
  const double d2 = ((s - m * MatrixXd::Identity(p, p)).squaredNorm()) / pd;
  const double s2 = s.squaredNorm();
  double b2_bar = 0;
  for (Eigen::Index k = 0; k < t; ++k) {
    const VectorXd xk = x.row(k).transpose();
    const double xx = xk.squaredNorm();
    // |x x' - S|^2 * p = (x'x)^2 - 2 x'Sx + |S|_F^2
    b2_bar += (xx * xx - 2 * xk.dot(s * xk) + s2) / pd;
  }
  b2_bar /= td * td;
  const double b2 = std::min(b2_bar, d2);
  out.shrinkage = d2 > 0 ? b2 / d2 : 0;
  out.matrix = out.shrinkage * m * MatrixXd::Identity(p, p) + (1 - out.shrinkage) * s;
  return out;
}

namespace {

enum class Bound { Free, Lower, Upper };

} // namespace

BudgetQpResult solve_budget_qp(const MatrixXd &Q, const VectorXd &c, double upper, double tolerance) {
  const auto n = c.size();
  BudgetQpResult out;
  const double nd = static_cast<double>(n);
  upper = std::max(upper, 1.0 / nd);
  out.w = VectorXd::Constant(n, 1.0 / nd);
  std::vector<Bound> state(static_cast<size_t>(n), Bound::Free);
  if (n == 1 || upper * nd <= 1 + 1e-15) {
    // The budget leaves one point: every holding at 1/n.
    out.converged = true;
    return out;
  }
  VectorXd &w = out.w;
  const int max_iterations = 50 * static_cast<int>(n) + 100;
  for (out.iterations = 0; out.iterations < max_iterations; ++out.iterations) {
    std::vector<Eigen::Index> free;
    for (Eigen::Index i = 0; i < n; ++i)
      if (state[static_cast<size_t>(i)] == Bound::Free) free.push_back(i);
    const auto k = static_cast<Eigen::Index>(free.size());
    const VectorXd qw = Q * w;
    const VectorXd g = qw + c;
    const double scale = 1 + std::max(qw.cwiseAbs().maxCoeff(), c.cwiseAbs().maxCoeff());
    // Stationary on the working set when the gradient is the same for every free variable (its
    // projection on sum(p) = 0 vanishes); then the bound multipliers decide.
    double g_mean = 0;
    for (Eigen::Index i : free) g_mean += g(i);
    g_mean /= static_cast<double>(k);
    double reduced = 0;
    for (Eigen::Index i : free) reduced = std::max(reduced, std::abs(g(i) - g_mean));
    if (reduced <= tolerance * scale) {
      const double nu = -g_mean;
      Eigen::Index worst = -1;
      double worst_value = -tolerance * scale;
      for (Eigen::Index i = 0; i < n; ++i) {
        const Bound b = state[static_cast<size_t>(i)];
        if (b == Bound::Free) continue;
        const double multiplier = b == Bound::Lower ? g(i) + nu : -(g(i) + nu);
        if (multiplier < worst_value) {
          worst_value = multiplier;
          worst = i;
        }
      }
      if (worst < 0) {
        out.converged = true;
        break;
      }
      state[static_cast<size_t>(worst)] = Bound::Free;
      continue;
    }

    // Equality-constrained step on the free variables: [Q_FF 1; 1' 0] [p; nu] = [-g_F; 0].
    MatrixXd kkt = MatrixXd::Zero(k + 1, k + 1);
    VectorXd rhs = VectorXd::Zero(k + 1);
    for (Eigen::Index a = 0; a < k; ++a) {
      for (Eigen::Index b = 0; b < k; ++b) kkt(a, b) = Q(free[static_cast<size_t>(a)], free[static_cast<size_t>(b)]);
      kkt(a, k) = 1;
      kkt(k, a) = 1;
      rhs(a) = -g(free[static_cast<size_t>(a)]);
    }
    const VectorXd sol = kkt.fullPivLu().solve(rhs);

    // Move as far along the step as the bounds allow; the first bound met joins the working set.
    double alpha = 1;
    Eigen::Index blocking = -1;
    Bound blocking_bound = Bound::Free;
    for (Eigen::Index a = 0; a < k; ++a) {
      const Eigen::Index i = free[static_cast<size_t>(a)];
      const double p = sol(a);
      if (p < 0) {
        const double limit = w(i) / -p;
        if (limit < alpha) {
          alpha = limit;
          blocking = i;
          blocking_bound = Bound::Lower;
        }
      } else if (p > 0) {
        const double limit = (upper - w(i)) / p;
        if (limit < alpha) {
          alpha = limit;
          blocking = i;
          blocking_bound = Bound::Upper;
        }
      }
    }
    alpha = std::max(alpha, 0.0);
    for (Eigen::Index a = 0; a < k; ++a) w(free[static_cast<size_t>(a)]) += alpha * sol(a);
    if (blocking >= 0) {
      state[static_cast<size_t>(blocking)] = blocking_bound;
      w(blocking) = blocking_bound == Bound::Lower ? 0.0 : upper;
    }
  }
  // Rounding may leave a weight a hair outside its bounds or the sum a hair off 1.
  for (Eigen::Index i = 0; i < n; ++i) w(i) = std::clamp(w(i), 0.0, upper);
  w /= w.sum();
  return out;
}

PortfolioFigures portfolio_figures(const VectorXd &w, const VectorXd &mu, const MatrixXd &cov, double risk_free) {
  PortfolioFigures f;
  f.expected_return = w.dot(mu);
  f.volatility = std::sqrt(std::max(0.0, w.dot(cov * w)));
  f.sharpe = f.volatility > 0 ? (f.expected_return - risk_free) / f.volatility : 0;
  double weighted_vol = 0;
  for (Eigen::Index i = 0; i < w.size(); ++i) weighted_vol += w(i) * std::sqrt(std::max(0.0, cov(i, i)));
  if (f.volatility > 0 && weighted_vol > 0) {
    const double ratio = weighted_vol / f.volatility;
    f.diversification_score = std::clamp(100 * (1 - 1 / (ratio * ratio)), 0.0, 100.0);
  }
  return f;
}

namespace {

// One point of the long-only efficient frontier: argmin 1/2 w'Cw - lambda mu'w.
struct Frontier {
  const OptimisationInput &in;
  double upper;
  double scale; // lambda at t = 1/2

  VectorXd at(double t) const {
    const double lambda = scale * t / (1 - t);
    return solve_budget_qp(in.cov, -lambda * in.mu, upper).w;
  }
  double volatility(const VectorXd &w) const { return std::sqrt(std::max(0.0, w.dot(in.cov * w))); }
  double sharpe(const VectorXd &w) const {
    const double v = volatility(w);
    return v > 0 ? (w.dot(in.mu) - in.risk_free) / v : -std::numeric_limits<double>::infinity();
  }
};

constexpr double kFrontierEnd = 1 - 1e-9; // t of the maximum-return end of the frontier

} // namespace

OptimisationResult optimise_portfolio(const OptimisationInput &in) {
  const auto n = in.mu.size();
  OptimisationResult out;
  out.max_weight = std::clamp(in.max_weight, 1.0 / static_cast<double>(n), 1.0);
  const double mu_scale = std::max(in.mu.cwiseAbs().maxCoeff(), 1e-12);
  const Frontier frontier{in, out.max_weight, in.cov.diagonal().mean() / mu_scale};

  switch (in.goal) {
  case OptimisationGoal::MinVolatility:
    out.weights = frontier.at(0);
    break;
  case OptimisationGoal::MaxSharpe: {
    if (in.mu.maxCoeff() <= in.risk_free) {
      // No mix beats the risk-free rate, and a negative ratio rewards risk: take the least risk.
      out.no_excess_return = true;
      out.weights = frontier.at(0);
      break;
    }
    // The Sharpe ratio is unimodal along the efficient frontier: golden-section search in t.
    const double phi = (std::sqrt(5.0) - 1) / 2;
    double lo = 0, hi = kFrontierEnd;
    double x1 = hi - phi * (hi - lo), x2 = lo + phi * (hi - lo);
    double f1 = frontier.sharpe(frontier.at(x1)), f2 = frontier.sharpe(frontier.at(x2));
    while (hi - lo > kFrontierTolerance) {
      if (f1 < f2) {
        lo = x1;
        x1 = x2;
        f1 = f2;
        x2 = lo + phi * (hi - lo);
        f2 = frontier.sharpe(frontier.at(x2));
      } else {
        hi = x2;
        x2 = x1;
        f2 = f1;
        x1 = hi - phi * (hi - lo);
        f1 = frontier.sharpe(frontier.at(x1));
      }
    }
    out.weights = frontier.at((lo + hi) / 2);
    // The search never evaluates the ends themselves; keep an end that does better.
    for (double end : {0.0, kFrontierEnd}) {
      VectorXd w = frontier.at(end);
      if (frontier.sharpe(w) > frontier.sharpe(out.weights)) out.weights = std::move(w);
    }
    break;
  }
  case OptimisationGoal::MaxReturn: {
    const VectorXd least = frontier.at(0);
    const VectorXd most = frontier.at(kFrontierEnd);
    const double v_lo = frontier.volatility(least), v_hi = frontier.volatility(most);
    const double fraction = std::clamp(in.risk_fraction, 0.0, 1.0);
    out.volatility_cap = v_lo + fraction * std::max(0.0, v_hi - v_lo);
    if (fraction >= 1 || v_hi <= out.volatility_cap) {
      out.weights = most;
      break;
    }
    // Volatility grows with t along the frontier: bisect for the cap, keeping the side under it.
    double lo = 0, hi = kFrontierEnd;
    VectorXd best = least;
    while (hi - lo > kFrontierTolerance) {
      const double mid = (lo + hi) / 2;
      VectorXd w = frontier.at(mid);
      if (frontier.volatility(w) <= out.volatility_cap) {
        lo = mid;
        best = std::move(w);
      } else {
        hi = mid;
      }
    }
    out.weights = best;
    break;
  }
  }
  out.figures = portfolio_figures(out.weights, in.mu, in.cov, in.risk_free);
  return out;
}

} // namespace orv::quant
