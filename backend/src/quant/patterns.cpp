/*
 * Finds chart formations in price bars. swing_threshold turns the robust spread of the closes' log
 * returns into a swing size, zigzag reduces the highs and lows to alternating swing pivots at that
 * size, and Scanner tests the latest pivots against each formation, scoring how well they fit and
 * whether a later close broke out. scan_patterns runs these steps in that order, keeps one result
 * per requested kind, sorts the results by confidence and adds support and resistance from
 * clusters of finer pivots. The name lookups and the list of kinds all read one table.
 */
#include "quant/patterns.hpp"

#include "quant/indicators.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace orv::quant {

namespace {
// The median of |x|; 0 for an empty series.
double median_abs(std::vector<double> xs) {
  if (xs.empty()) return 0;
  for (double &x : xs) x = std::abs(x);
  // For an even count, nth_element leaves the smaller values before mid, so their largest is the
  // lower middle value. Example: {3, -1, 4, 2} becomes {3, 1, 4, 2}, mid holds 3, the largest
  // before it is 2, and the median is 2.5.
  const auto mid = xs.begin() + static_cast<std::ptrdiff_t>(xs.size() / 2);
  std::nth_element(xs.begin(), mid, xs.end());
  if (xs.size() % 2) return *mid;
  return (*std::max_element(xs.begin(), mid) + *mid) / 2;
}
} // namespace

double swing_threshold(const std::vector<double> &closes) {
  // 1.4826 times the median absolute value is the usual robust estimate of a normal standard
  // deviation, taken here about zero rather than about the median return.
  const double sigma = 1.4826 * median_abs(log_returns(closes));
  // A swing is four of those sigmas in log price, kept between 0.01 and 0.6. Example: sigma 0.01
  // gives 0.04, while sigma 0.001 gives 0.004, which is raised to 0.01.
  return std::clamp(4 * sigma, 0.01, 0.6);
}

std::vector<Pivot> zigzag(const PriceBars &bars, double threshold) {
  const auto &high = bars.high;
  const auto &low = bars.low;
  std::vector<Pivot> out;
  // Only bars that have both a high and a low are read.
  const size_t n = std::min(high.size(), low.size());
  if (n == 0) return out;
  // While trend is 0, both extremes are tracked until their log range first reaches the threshold,
  // and the earlier of the two becomes the first pivot.
  int trend = 0; // +1: after a low, looking for the high; -1: after a high, looking for the low
  size_t hi = 0, lo = 0;
  for (size_t i = 0; i < n; ++i) {
    if (trend == 0) {
      if (high[i] > high[hi]) hi = i;
      if (low[i] < low[lo]) lo = i;
      // Example: threshold 0.05, lowest low 100 at bar 2, highest high 106 at bar 5: log(1.06) =
      // 0.058, so bar 2's low is pushed and the search turns to the high, which starts from bar 5.
      if (std::log(high[hi] / low[lo]) >= threshold) {
        if (lo < hi) {
          out.push_back({lo, low[lo], false, true});
          trend = 1;
        } else {
          out.push_back({hi, high[hi], true, true});
          trend = -1;
        }
      }
    } else if (trend == 1) {
      // A bar that makes a new high only extends the swing; a high is confirmed only by a later
      // bar whose low lies a threshold below it, and that bar starts the search for the low.
      if (high[i] > high[hi]) hi = i;
      else if (std::log(high[hi] / low[i]) >= threshold) {
        out.push_back({hi, high[hi], true, true});
        trend = -1;
        lo = i;
      }
    } else {
      if (low[i] < low[lo]) lo = i;
      else if (std::log(high[i] / low[lo]) >= threshold) {
        out.push_back({lo, low[lo], false, true});
        trend = 1;
        hi = i;
      }
    }
  }
  // The running extreme after the last confirmed pivot is added unconfirmed, so the list ends at
  // the latest swing; out is never empty here because a non-zero trend follows a push.
  if (trend == 1 && hi > out.back().index) out.push_back({hi, high[hi], true, false});
  if (trend == -1 && lo > out.back().index) out.push_back({lo, low[lo], false, false});
  return out;
}

namespace {

struct NamedKind {
  PatternKind kind;
  const char *name;
};
// The order of this table is the order of all_patterns, and both lookups search it linearly.
constexpr NamedKind kNames[] = {
    {PatternKind::HeadAndShoulders, "Head & Shoulders"},
    {PatternKind::InverseHeadAndShoulders, "Inverse Head & Shoulders"},
    {PatternKind::DoubleTop, "Double Top"},
    {PatternKind::DoubleBottom, "Double Bottom"},
    {PatternKind::AscendingTriangle, "Ascending Triangle"},
    {PatternKind::DescendingTriangle, "Descending Triangle"},
    {PatternKind::SymmetricalTriangle, "Symmetrical Triangle"},
    {PatternKind::RisingWedge, "Rising Wedge"},
    {PatternKind::FallingWedge, "Falling Wedge"},
    {PatternKind::BullFlag, "Bull Flag"},
    {PatternKind::BearFlag, "Bear Flag"},
    {PatternKind::CupAndHandle, "Cup & Handle"},
};

// Whitespace is dropped and letters lowered, so "double top" and "DoubleTop" both match "Double
// Top"; other characters such as '&' must still match.
std::string folded(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

} // namespace

const char *pattern_name(PatternKind kind) {
  for (const auto &k : kNames)
    if (k.kind == kind) return k.name;
  // A kind missing from the table gets an empty name.
  return "";
}

std::optional<PatternKind> parse_pattern(std::string_view name) {
  const std::string wanted = folded(name);
  for (const auto &k : kNames)
    if (folded(k.name) == wanted) return k.kind;
  return std::nullopt;
}

const std::vector<PatternKind> &all_patterns() {
  // The list is built once, on the first call.
  static const std::vector<PatternKind> all = [] {
    std::vector<PatternKind> v;
    for (const auto &k : kNames) v.push_back(k.kind);
    return v;
  }();
  return all;
}

namespace {

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double lg(double x) { return std::log(x); }

// A reversal formation must stand out from the noise: its height (extreme to neckline) is at least
// this many swing thresholds. Bounded noise swings barely reach one threshold.
constexpr double kMinHeight = 1.5;

// Confidence runs from 30 for no fit to 100 for a full fit that is confirmed. Example: fit 0.6 and
// confirmed gives 30 + 33 + 15 = 78.
double confidence_of(double fit, bool confirmed) {
  return std::round(std::clamp(30 + 55 * clamp01(fit) + (confirmed ? 15 : 0), 0.0, 100.0));
}

// A straight line in log price over bar indices.
struct Line {
  double slope = 0, intercept = 0;
  double at(double x) const { return intercept + slope * x; }
};

// Ordinary least squares. When every x is equal, den is 0 and the line is flat at the mean of the
// y values.
Line fit_line(const std::vector<std::pair<double, double>> &pts) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(pts.size());
  for (const auto &[x, y] : pts) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double den = n * sxx - sx * sx;
  Line l;
  l.slope = den != 0 ? (n * sxy - sx * sy) / den : 0;
  l.intercept = (sy - l.slope * sx) / n;
  return l;
}

class Scanner {
public:
  Scanner(const PriceBars &bars, double threshold, const std::vector<Pivot> &pivots)
      : b_(bars), th_(threshold), tol_(threshold / 2), p_(pivots), n_(bars.close.size()) {
    // Reversals must end in the last 30% of the bars, or in the last 10 if that is more. Example:
    // 50 bars give 35, 20 bars give 10, and 5 bars give 0, so every bar counts.
    recent_from_ = n_ - std::min(n_, std::max<size_t>(10, static_cast<size_t>(std::ceil(0.3 * static_cast<double>(n_)))));
  }

  std::optional<DetectedPattern> find(PatternKind kind) const {
    switch (kind) {
    case PatternKind::HeadAndShoulders: return head_and_shoulders(true);
    case PatternKind::InverseHeadAndShoulders: return head_and_shoulders(false);
    case PatternKind::DoubleTop: return double_extreme(true);
    case PatternKind::DoubleBottom: return double_extreme(false);
    case PatternKind::AscendingTriangle:
    case PatternKind::DescendingTriangle:
    case PatternKind::SymmetricalTriangle:
    case PatternKind::RisingWedge:
    case PatternKind::FallingWedge: return converging(kind);
    case PatternKind::BullFlag: return flag(true);
    case PatternKind::BearFlag: return flag(false);
    case PatternKind::CupAndHandle: return cup_and_handle();
    }
    // Reached only for a value outside the listed kinds.
    return std::nullopt;
  }

private:
  // +1 for tops (highs), -1 for bottoms: prices are compared as sign * log price, so one rule
  // serves a formation and its mirror image.
  static double oriented(double price, bool tops) { return tops ? lg(price) : -lg(price); }

  // A reversal whose last point is pivot k is over once more than two pivots follow it (the move
  // away from it and one swing back).
  bool moved_on(size_t k) const { return p_.size() - 1 - k > 2; }

  // The highest high or lowest low after bar from; it stays at minus or plus infinity when from is
  // the last bar.
  double extreme_after(size_t from, bool highest) const {
    double e = highest ? -INFINITY : INFINITY;
    for (size_t j = from + 1; j < n_; ++j) e = highest ? std::max(e, b_.high[j]) : std::min(e, b_.low[j]);
    return e;
  }

  // Double top (tops) or double bottom: extreme, opposite swing, extreme again at about the same
  // price, after a move into the first one.
  std::optional<DetectedPattern> double_extreme(bool tops) const {
    // Because moved_on grows as k falls, only the last three pivots can be the second extreme.
    for (size_t k = p_.size(); k-- > 2 && !moved_on(k);) {
      const Pivot &first = p_[k - 2], &middle = p_[k - 1], &second = p_[k];
      // The second extreme must be of the wanted side, confirmed, and inside the recent window.
      if (second.high != tops || !second.confirmed || second.index < recent_from_) continue;
      const double gap = std::abs(lg(first.price / second.price));
      // The two extremes lie within tol_ of each other in log price and at least 4 bars apart.
      if (gap > tol_ || second.index - first.index < 4) continue;
      const double outer = tops ? std::max(first.price, second.price) : std::min(first.price, second.price);
      const double inner = tops ? std::min(first.price, second.price) : std::max(first.price, second.price);
      // Depth runs from the less extreme of the two to the middle swing.
      const double depth = std::abs(lg(inner / middle.price));
      if (depth < kMinHeight * th_) continue;
      // A later move well beyond the two extremes undoes the formation.
      const double beyond = extreme_after(second.index, tops);
      // Being beyond the outer extreme by less than tol_ / 2 is tolerated.
      if (std::isfinite(beyond) && oriented(beyond, tops) > oriented(outer, tops) + tol_ / 2) continue;
      // Prior compares the move into the first extreme with the depth; with no earlier pivot it is
      // neutral at 0.5.
      const double prior = k >= 3 ? clamp01(std::abs(lg(first.price / p_[k - 3].price)) / depth) : 0.5;
      // Equal prices count twice. Example: gap 0, prior 1 and depth of at least three thresholds
      // give fit 1.
      const double fit = (2 * (1 - gap / tol_) + prior + clamp01(depth / (3 * th_))) / 4;
      DetectedPattern d;
      d.kind = tops ? PatternKind::DoubleTop : PatternKind::DoubleBottom;
      d.direction = tops ? -1 : 1;
      for (size_t j = second.index + 1; j < n_ && !d.confirmed; ++j)
        d.confirmed = tops ? b_.close[j] < middle.price : b_.close[j] > middle.price;
      d.confidence = confidence_of(fit, d.confirmed);
      d.start = first.index;
      d.end = second.index;
      d.points = {{first.index, first.price, tops ? "First top" : "First bottom"},
                  {middle.index, middle.price, tops ? "Trough" : "Peak"},
                  {second.index, second.price, tops ? "Second top" : "Second bottom"}};
      // The outer extreme mirrored about the neckline in log price. Example: neckline 90 and top
      // 100 give 8100 / 100 = 81.
      d.levels = {{"Neckline", middle.price}, {"Target", std::exp(2 * lg(middle.price) - lg(outer))}};
      return d;
    }
    return std::nullopt;
  }

  // Head and shoulders (tops) or the inverse: shoulder, head beyond both shoulders, shoulder at
  // about the first one's price, the two swings between them forming the neckline.
  std::optional<DetectedPattern> head_and_shoulders(bool tops) const {
    // As for double extremes, only the last three pivots can be the right shoulder.
    for (size_t k = p_.size(); k-- > 4 && !moved_on(k);) {
      const Pivot &ls = p_[k - 4], &t1 = p_[k - 3], &head = p_[k - 2], &t2 = p_[k - 1], &rs = p_[k];
      if (rs.high != tops || !rs.confirmed || rs.index < recent_from_) continue;
      const double shoulder = tops ? std::max(ls.price, rs.price) : std::min(ls.price, rs.price);
      // How far the head lies beyond the further-out shoulder, in oriented log price.
      const double prominence = oriented(head.price, tops) - oriented(shoulder, tops);
      const double shoulders_gap = std::abs(lg(ls.price / rs.price));
      const double neck_gap = std::abs(lg(t1.price / t2.price));
      const double left = static_cast<double>(head.index - ls.index), right = static_cast<double>(rs.index - head.index);
      // The head may sit off centre by up to three times in bars. Example: 6 bars before it and 2
      // after is exactly log 3.
      const double balance = std::abs(std::log(right / left));
      if (prominence < tol_ / 2 || shoulders_gap > tol_ || neck_gap > tol_ || balance > std::log(3.0)) continue;
      // The neckline runs through the two swings between head and shoulders, in log price, so it
      // may slope.
      const Line neck = fit_line({{static_cast<double>(t1.index), lg(t1.price)}, {static_cast<double>(t2.index), lg(t2.price)}});
      // Height is measured from the head to the neckline at the head's bar.
      const double height = std::abs(lg(head.price) - neck.at(static_cast<double>(head.index)));
      if (height < kMinHeight * th_) continue;
      // The signs turn the test into one comparison for both sides; with no later bars the
      // infinite result never rejects.
      if (extreme_after(rs.index, tops) * (tops ? 1 : -1) > head.price * (tops ? 1 : -1)) continue;
      const double prior = k >= 5 ? clamp01(std::abs(lg(ls.price / p_[k - 5].price)) / height) : 0.5;
      const double fit = ((1 - shoulders_gap / tol_) + (1 - neck_gap / tol_) + (1 - balance / std::log(3.0)) +
                          clamp01(prominence / tol_) + prior) / 5;
      DetectedPattern d;
      d.kind = tops ? PatternKind::HeadAndShoulders : PatternKind::InverseHeadAndShoulders;
      d.direction = tops ? -1 : 1;
      // Breakout ends at the first close past the sloping neckline, or at the last bar scanned if
      // there is none.
      size_t breakout = rs.index;
      for (size_t j = rs.index + 1; j < n_ && !d.confirmed; ++j) {
        const double level = neck.at(static_cast<double>(j));
        d.confirmed = tops ? lg(b_.close[j]) < level : lg(b_.close[j]) > level;
        breakout = j;
      }
      const double neck_at_break = neck.at(static_cast<double>(breakout));
      d.confidence = confidence_of(fit, d.confirmed);
      d.start = ls.index;
      d.end = rs.index;
      d.points = {{ls.index, ls.price, "Left shoulder"}, {t1.index, t1.price, "Neckline"}, {head.index, head.price, "Head"},
                  {t2.index, t2.price, "Neckline"}, {rs.index, rs.price, "Right shoulder"}};
      // The neckline level is projected to the last bar, and the target is one height beyond the
      // neckline at the breakout bar.
      d.levels = {{"Neckline", std::exp(neck.at(static_cast<double>(n_ - 1)))},
                  {"Target", std::exp(neck_at_break + (tops ? -height : height))}};
      return d;
    }
    return std::nullopt;
  }

  // Triangles and wedges: the latest four to six pivots, with trend lines through their highs and
  // their lows that converge.
  std::optional<DetectedPattern> converging(PatternKind kind) const {
    // Six, then five, then four of the latest pivots are tried, and the first set that qualifies
    // wins; with fewer than four pivots nothing is tried.
    for (size_t m = std::min<size_t>(6, p_.size()); m >= 4; --m) {
      const size_t first = p_.size() - m;
      std::vector<std::pair<double, double>> highs, lows;
      for (size_t i = first; i < p_.size(); ++i)
        (p_[i].high ? highs : lows).emplace_back(static_cast<double>(p_[i].index), lg(p_[i].price));
      const double x0 = static_cast<double>(p_[first].index), x1 = static_cast<double>(p_.back().index);
      const double span = x1 - x0;
      // Each line needs two pivots, and the set must span at least 8 bars.
      if (highs.size() < 2 || lows.size() < 2 || span < 8) continue;
      const Line top = fit_line(highs), bottom = fit_line(lows);
      double residual = 0;
      for (const auto &[x, y] : highs) residual = std::max(residual, std::abs(y - top.at(x)));
      for (const auto &[x, y] : lows) residual = std::max(residual, std::abs(y - bottom.at(x)));
      const double width_start = top.at(x0) - bottom.at(x0), width_end = top.at(x1) - bottom.at(x1);
      // Every pivot lies within tol_ / 2 of its line, and the lines stay apart while narrowing to
      // at most 80% of their starting width.
      if (residual > tol_ / 2 || width_end <= 0 || width_end > 0.8 * width_start) continue;
      const double rise_top = top.slope * span, rise_bottom = bottom.slope * span;
      // Example: threshold 0.08 gives flat 0.02 and rising 0.04, so an ascending triangle's top
      // moves at most 0.02 and its bottom rises at least 0.04 in log over the span.
      const double flat = th_ / 4, rising = th_ / 2;
      double shape = 0; // 0..1: how plainly the lines have the kind's slopes
      switch (kind) {
      case PatternKind::AscendingTriangle:
        if (std::abs(rise_top) > flat || rise_bottom < rising) continue;
        shape = (1 - std::abs(rise_top) / flat + clamp01(rise_bottom / (2 * rising))) / 2;
        break;
      case PatternKind::DescendingTriangle:
        if (std::abs(rise_bottom) > flat || rise_top > -rising) continue;
        shape = (1 - std::abs(rise_bottom) / flat + clamp01(-rise_top / (2 * rising))) / 2;
        break;
      case PatternKind::SymmetricalTriangle:
        if (rise_top > -rising / 2 || rise_bottom < rising / 2) continue;
        // Shape is 1 when the two slopes mirror each other and 0 when one is four times the other;
        // it can go negative, which the fit below floors at 0.
        shape = 1 - std::abs(std::log(-rise_top / rise_bottom)) / std::log(4.0);
        break;
      case PatternKind::RisingWedge:
        if (rise_top <= flat || rise_bottom <= rise_top) continue;
        shape = clamp01(rise_top / rising);
        break;
      case PatternKind::FallingWedge:
        if (rise_bottom >= -flat || rise_top >= rise_bottom) continue;
        shape = clamp01(-rise_bottom / rising);
        break;
      // Only the five converging kinds reach this switch.
      default: return std::nullopt;
      }
      const double last = static_cast<double>(n_ - 1);
      const double close = lg(b_.close.back());
      // The last close is compared with both lines projected to the last bar.
      const bool up = close > top.at(last), down = close < bottom.at(last);
      DetectedPattern d;
      d.kind = kind;
      switch (kind) {
      case PatternKind::AscendingTriangle:
      case PatternKind::FallingWedge: d.direction = 1; break;
      case PatternKind::DescendingTriangle:
      case PatternKind::RisingWedge: d.direction = -1; break;
      default: {
        // Symmetrical: the side it broke out of, else the trend that led into it.
        const double before = first > 0 ? lg(p_[first].price / p_[first - 1].price) : 0;
        // A symmetrical triangle with no breakout and a flat lead-in has direction 0.
        d.direction = up ? 1 : down ? -1 : before > 0 ? 1 : before < 0 ? -1 : 0;
      }
      }
      // A formation counts as confirmed only when the close has left it on the side of its
      // direction; direction 0 is never confirmed.
      d.confirmed = d.direction > 0 ? up : d.direction < 0 ? down : false;
      // Four pivots give 1/3, five give 2/3 and six give 1.
      const double touches = clamp01((static_cast<double>(m) - 3) / 3);
      const double fit = (std::max(0.0, shape) + (1 - residual / (tol_ / 2)) + clamp01(1 - width_end / width_start) + touches) / 4;
      d.confidence = confidence_of(fit, d.confirmed);
      d.start = p_[first].index;
      d.end = p_.back().index;
      for (size_t i = first; i < p_.size(); ++i)
        d.points.push_back({p_[i].index, p_[i].price, p_[i].high ? "Swing high" : "Swing low"});
      const double upper = top.at(last), lower = bottom.at(last);
      d.levels = {{"Upper trendline", std::exp(upper)}, {"Lower trendline", std::exp(lower)}};
      if (d.direction != 0)
        d.levels.push_back({"Target", std::exp(d.direction > 0 ? upper + width_start : lower - width_start)});
      return d;
    }
    return std::nullopt;
  }

  // Bull flag (up) or bear flag: a steep pole into the latest swing extreme, then a short, shallow
  // drift against it that runs to the last bar.
  std::optional<DetectedPattern> flag(bool up) const {
    // The threshold is four sigmas unless it was clamped, so a quarter of it is a per-bar sigma.
    const double sigma = th_ / 4;
    int checked = 0;
    // Only the two latest pivots of the pole's side are tried as its tip.
    for (size_t k = p_.size(); k-- > 1 && checked < 2;) {
      const Pivot &tip = p_[k], &base = p_[k - 1];
      if (tip.high != up) continue;
      ++checked;
      const double pole = std::abs(lg(tip.price / base.price));
      const double pole_bars = static_cast<double>(tip.index - base.index);
      const size_t bars_after = n_ - 1 - tip.index;
      // The pole is measured against the swing expected from noise over its length. Example: sigma
      // 0.02 and a pole of 0.24 over 4 bars give 0.24 / 0.04 = 6.
      const double steepness = pole / (sigma * std::sqrt(std::max(1.0, pole_bars)));
      // The flag must last at least 3 bars and at most 10 bars or twice the pole's bars, whichever
      // is more.
      if (pole < 1.5 * th_ || steepness < 3 || bars_after < 3 ||
          static_cast<double>(bars_after) > std::max(10.0, 2 * pole_bars))
        continue;
      // The flag: no new extreme beyond the tip, a retracement of at most half the pole, and a
      // drift that does not follow the pole.
      double retrace = 0;
      bool beyond = false;
      std::vector<std::pair<double, double>> closes, edges;
      for (size_t j = tip.index + 1; j < n_; ++j) {
        // Retrace is the deepest pullback from the tip, in log price, over all bars after it.
        retrace = std::max(retrace, up ? lg(tip.price / b_.low[j]) : lg(b_.high[j] / tip.price));
        beyond |= up ? b_.high[j] > tip.price * std::exp(tol_ / 4) : b_.low[j] < tip.price * std::exp(-tol_ / 4);
        closes.emplace_back(static_cast<double>(j), lg(b_.close[j]));
        // The edge line leaves out the last bar, so that bar's close is tested against a line it
        // did not help to fit.
        if (j + 1 < n_) edges.emplace_back(static_cast<double>(j), lg(up ? b_.high[j] : b_.low[j]));
      }
      // Drift is the fitted slope of the closes over the flag's length, signed so that a positive
      // value follows the pole.
      const double drift = fit_line(closes).slope * static_cast<double>(bars_after) * (up ? 1 : -1);
      if (beyond || retrace > pole / 2 || drift > tol_ / 2) continue;
      const Line edge = fit_line(edges);
      const double last = static_cast<double>(n_ - 1);
      const double breakout = edges.size() >= 2 ? edge.at(last) : lg(tip.price);
      DetectedPattern d;
      d.kind = up ? PatternKind::BullFlag : PatternKind::BearFlag;
      d.direction = up ? 1 : -1;
      d.confirmed = up ? lg(b_.close.back()) > breakout : lg(b_.close.back()) < breakout;
      // The third term is 1 for a flag of at most 1.5 times the pole's bars plus 2, else 0.5.
      const double fit = (clamp01((steepness - 3) / 3 + 0.5) + (1 - retrace / (pole / 2)) +
                          (static_cast<double>(bars_after) <= 1.5 * pole_bars + 2 ? 1.0 : 0.5)) / 3;
      d.confidence = confidence_of(fit, d.confirmed);
      d.start = base.index;
      d.end = n_ - 1;
      d.points = {{base.index, base.price, "Pole start"}, {tip.index, tip.price, "Pole top"}};
      if (!up) d.points.back().label = "Pole bottom";
      // The target projects the pole's length beyond the breakout level, in log price.
      d.levels = {{"Breakout", std::exp(breakout)}, {"Target", std::exp(breakout + (up ? pole : -pole))}};
      return d;
    }
    return std::nullopt;
  }

  // Cup and handle: two highs at about the same price with a rounded low between them (the price
  // spends most of the cup in its lower half), then a shallow pullback running to the last bar.
  std::optional<DetectedPattern> cup_and_handle() const {
    int rims_checked = 0;
    // Only the three latest swing highs are tried as the right rim, and for each the left rims are
    // tried from the nearest back.
    for (size_t r = p_.size(); r-- > 0 && rims_checked < 3;) {
      const Pivot &right = p_[r];
      if (!right.high) continue;
      ++rims_checked;
      const size_t handle_bars = n_ - 1 - right.index;
      for (size_t l = r; l-- > 0;) {
        const Pivot &left = p_[l];
        if (!left.high) continue;
        const double rim = std::min(left.price, right.price);
        bool higher_between = false;
        for (size_t i = l + 1; i < r; ++i) higher_between |= p_[i].high && p_[i].price > rim * std::exp(-tol_ / 2);
        // Any swing high between the rims within tol_ / 2 of the lower rim ends the search for
        // this right rim.
        if (higher_between) break; // an earlier left rim would enclose this high as well
        const size_t cup_bars = right.index - left.index;
        if (cup_bars < 10 || std::abs(lg(left.price / right.price)) > tol_) continue;
        double bottom = INFINITY;
        size_t bottom_index = left.index;
        for (size_t j = left.index; j <= right.index; ++j)
          if (b_.low[j] < bottom) {
            bottom = b_.low[j];
            bottom_index = j;
          }
        const double depth = lg(rim / bottom);
        // The cup must be at least one threshold deep and cannot reach down to half the rim's
        // price.
        if (depth < th_ || depth > std::log(2.0)) continue;
        size_t lower_half = 0;
        for (size_t j = left.index; j <= right.index; ++j) lower_half += lg(b_.low[j] / bottom) <= depth / 2;
        // Example: a 20-bar cup spans 21 bars, so at least 12 of them need lows in the lower half
        // of its depth.
        const double roundness = static_cast<double>(lower_half) / static_cast<double>(cup_bars + 1);
        if (roundness < 0.55) continue;
        // The handle runs from the right rim to the last bar and lasts from 2 bars up to 5 bars or
        // half the cup, whichever is more.
        if (handle_bars < 2 || static_cast<double>(handle_bars) > std::max(5.0, static_cast<double>(cup_bars) / 2)) continue;
        double handle_low = INFINITY;
        size_t handle_index = right.index;
        for (size_t j = right.index + 1; j < n_; ++j)
          if (b_.low[j] < handle_low) {
            handle_low = b_.low[j];
            handle_index = j;
          }
        const double handle_depth = lg(right.price / handle_low);
        // The handle must go below the right rim but by no more than half the cup's depth.
        if (handle_depth <= 0 || handle_depth > depth / 2) continue;
        DetectedPattern d;
        d.kind = PatternKind::CupAndHandle;
        d.direction = 1;
        const double lip = std::max(left.price, right.price);
        // Confirmed once a close after the handle's low clears the higher rim.
        for (size_t j = handle_index + 1; j < n_ && !d.confirmed; ++j) d.confirmed = b_.close[j] > lip;
        const double fit = ((1 - std::abs(lg(left.price / right.price)) / tol_) + clamp01((roundness - 0.55) / 0.2) +
                            clamp01(1.5 - handle_depth / (depth / 3) * 0.5) + clamp01(depth / (2 * th_))) / 4;
        d.confidence = confidence_of(fit, d.confirmed);
        d.start = left.index;
        d.end = handle_index;
        d.points = {{left.index, left.price, "Left rim"}, {bottom_index, bottom, "Cup bottom"},
                    {right.index, right.price, "Right rim"}, {handle_index, handle_low, "Handle low"}};
        // The target adds the cup's depth to the breakout in log price. Example: lip 100 and depth
        // log 1.25 give 125.
        d.levels = {{"Breakout", lip}, {"Target", std::exp(lg(lip) + depth)}};
        return d;
      }
    }
    return std::nullopt;
  }

  // The bars and pivots are held by reference, so a Scanner must not outlive them.
  const PriceBars &b_;
  double th_, tol_;
  const std::vector<Pivot> &p_;
  size_t n_;
  size_t recent_from_ = 0;
};

} // namespace

void support_and_resistance(const PriceBars &bars, double threshold, PriceLevel &support, PriceLevel &resistance) {
  support = {};
  resistance = {};
  if (bars.close.empty()) return;
  const double last = bars.close.back();
  // Half the threshold gives finer pivots, so more levels are available to cluster.
  const auto pivots = zigzag(bars, threshold / 2);
  std::vector<double> prices;
  for (const auto &p : pivots)
    if (p.confirmed) prices.push_back(p.price);
  std::sort(prices.begin(), prices.end());
  std::vector<PriceLevel> clusters;
  std::vector<std::pair<double, double>> bands; // lowest and highest pivot of each cluster
  // Clusters do not chain: each spans at most a quarter of the threshold from its lowest price.
  for (size_t i = 0; i < prices.size();) {
    size_t j = i + 1;
    while (j < prices.size() && lg(prices[j] / prices[i]) <= threshold / 4) ++j;
    double sum = 0;
    for (size_t k = i; k < j; ++k) sum += prices[k];
    // The level is the mean of its prices, and touches counts them.
    clusters.push_back({sum / static_cast<double>(j - i), static_cast<int>(j - i)});
    bands.emplace_back(prices[i], prices[j - 1]);
    i = j;
  }
  auto pick = [&](bool below) {
    std::optional<PriceLevel> best, single;
    for (size_t i = 0; i < clusters.size(); ++i) {
      const PriceLevel &c = clusters[i];
      // The whole cluster lies on its side of the close: a level the price sits in is being
      // tested now, and the levels beyond it are the ones that hold.
      if (below ? bands[i].second >= last : bands[i].first <= last) continue;
      auto nearer = [&](const std::optional<PriceLevel> &o) { return !o || std::abs(c.price - last) < std::abs(o->price - last); };
      // The nearest cluster with two or more touches is preferred, and the nearest of any size is
      // kept in case there is none.
      if (c.touches >= 2 && nearer(best)) best = c;
      if (nearer(single)) single = c;
    }
    if (best) return *best;
    if (single) return *single;
    const auto &side = below ? bars.low : bars.high;
    // With no cluster on that side, the level falls back to the lowest low or the highest high,
    // with zero touches.
    return PriceLevel{below ? *std::min_element(side.begin(), side.end()) : *std::max_element(side.begin(), side.end()), 0};
  };
  support = pick(true);
  resistance = pick(false);
}

PatternScan scan_patterns(const PriceBars &bars, const std::vector<PatternKind> &wanted) {
  PatternScan scan;
  // With fewer than two closes the scan stays empty, without a threshold, pivots or levels.
  if (bars.close.size() < 2) return scan;
  scan.threshold = swing_threshold(bars.close);
  scan.pivots = zigzag(bars, scan.threshold);
  // The scanner refers to scan.pivots, so the scan must not be moved or copied while the scanner
  // is in use.
  const Scanner scanner(bars, scan.threshold, scan.pivots);
  for (PatternKind kind : wanted) {
    // A kind listed more than once is scanned only once.
    if (std::any_of(scan.patterns.begin(), scan.patterns.end(), [kind](const DetectedPattern &d) { return d.kind == kind; }))
      continue;
    if (auto found = scanner.find(kind)) scan.patterns.push_back(std::move(*found));
  }
  // The stable sort keeps the requested order among patterns of equal confidence.
  std::stable_sort(scan.patterns.begin(), scan.patterns.end(),
                   [](const DetectedPattern &a, const DetectedPattern &b) { return a.confidence > b.confidence; });
  support_and_resistance(bars, scan.threshold, scan.support, scan.resistance);
  return scan;
}

} // namespace orv::quant
