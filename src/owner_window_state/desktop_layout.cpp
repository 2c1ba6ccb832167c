#include "src/owner_window_state/desktop_layout.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <set>

#include "src/owner_window_state/desktop_displays.h"

namespace velquist_lib::owner_window_state {

namespace {

constexpr double edge_tolerance_px = 0.5;
constexpr double work_area_tolerance = 0.5;

std::string trimmed(const std::string& text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool sound(const FloatRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

struct Candidate {
  std::string id;
  const MonitorEntry* monitor = nullptr;
};

double right(const FloatRect& r) {
  return r.x + r.width;
}
double bottom(const FloatRect& r) {
  return r.y + r.height;
}

// U's logical origin beside N (placed at `at`), or none when they do not share an edge.
std::optional<std::pair<double, double>> place_from_neighbour(const MonitorEntry& u,
                                                              const MonitorEntry& n,
                                                              const FloatRect& at) {
  const FloatRect& pu = u.physical_bounds;
  const FloatRect& pn = n.physical_bounds;
  const double su = u.scale_factor, sn = n.scale_factor;
  const double vertical_overlap = std::min(bottom(pu), bottom(pn)) - std::max(pu.y, pn.y);
  const double horizontal_overlap = std::min(right(pu), right(pn)) - std::max(pu.x, pn.x);
  auto vertical = [&] {
    if (std::abs(pu.y - pn.y) <= edge_tolerance_px) return at.y;
    if (std::abs(bottom(pu) - bottom(pn)) <= edge_tolerance_px)
      return at.y + at.height - pu.height / su;
    return at.y + (pu.y - pn.y) / sn;
  };
  auto horizontal = [&] {
    if (std::abs(pu.x - pn.x) <= edge_tolerance_px) return at.x;
    if (std::abs(right(pu) - right(pn)) <= edge_tolerance_px)
      return at.x + at.width - pu.width / su;
    return at.x + (pu.x - pn.x) / sn;
  };
  if (std::abs(right(pn) - pu.x) <= edge_tolerance_px && vertical_overlap > edge_tolerance_px)
    return std::pair{at.x + at.width, vertical()};
  if (std::abs(right(pu) - pn.x) <= edge_tolerance_px && vertical_overlap > edge_tolerance_px)
    return std::pair{at.x - pu.width / su, vertical()};
  if (std::abs(bottom(pn) - pu.y) <= edge_tolerance_px && horizontal_overlap > edge_tolerance_px)
    return std::pair{horizontal(), at.y + at.height};
  if (std::abs(bottom(pu) - pn.y) <= edge_tolerance_px && horizontal_overlap > edge_tolerance_px)
    return std::pair{horizontal(), at.y - pu.height / su};
  return std::nullopt;
}

}  // namespace

std::optional<DesktopTopology> lay_out_desktop(std::vector<MonitorEntry> monitors) {
  if (monitors.empty()) return std::nullopt;
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const MonitorEntry& a, const MonitorEntry& b) {
                     if (a.name.has_value() != b.name.has_value()) return !a.name.has_value();
                     if (a.name && *a.name != *b.name) return *a.name < *b.name;
                     if (a.pixel_width != b.pixel_width) return a.pixel_width < b.pixel_width;
                     if (a.pixel_height != b.pixel_height) return a.pixel_height < b.pixel_height;
                     const auto by_x = std::strong_order(a.physical_bounds.x, b.physical_bounds.x);
                     if (by_x != 0) return by_x < 0;
                     return std::strong_order(a.physical_bounds.y, b.physical_bounds.y) < 0;
                   });
  std::vector<Candidate> candidates;
  std::set<std::string> ids;
  for (const MonitorEntry& m : monitors) {
    const std::string name = m.name ? trimmed(*m.name) : std::string();
    if (name.empty()) return std::nullopt;
    std::string id = std::string(display_id_prefix) + name;
    if (!ids.insert(id).second) return std::nullopt;
    if (!sound(m.physical_bounds) || !sound(m.physical_work_area) ||
        !std::isfinite(m.scale_factor) || !(m.scale_factor > 0) || m.pixel_width == 0 ||
        m.pixel_height == 0)
      return std::nullopt;
    candidates.push_back(Candidate{std::move(id), &m});
  }

  std::vector<std::optional<FloatRect>> placed(candidates.size());
  std::optional<std::size_t> primary;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const FloatRect& b = candidates[i].monitor->physical_bounds;
    if (!(b.x <= 0 && 0 < right(b) && b.y <= 0 && 0 < bottom(b))) continue;
    if (primary) return std::nullopt;
    primary = i;
  }
  if (!primary) return std::nullopt;
  {
    const MonitorEntry& p = *candidates[*primary].monitor;
    const double s = p.scale_factor;
    placed[*primary] = FloatRect{p.physical_bounds.x / s, p.physical_bounds.y / s,
                                 p.physical_bounds.width / s, p.physical_bounds.height / s};
  }
  for (std::size_t unplaced = candidates.size() - 1; unplaced > 0;) {
    std::size_t placed_this_pass = 0;
    for (std::size_t u = 0; u < candidates.size(); ++u) {
      if (placed[u]) continue;
      std::optional<std::pair<double, double>> first;
      for (std::size_t n = 0; n < candidates.size(); ++n) {
        if (n == u || !placed[n]) continue;
        const auto origin =
            place_from_neighbour(*candidates[u].monitor, *candidates[n].monitor, *placed[n]);
        if (!origin) continue;
        if (!first) {
          first = origin;
        } else if (std::abs(origin->first - first->first) > 0.5 ||
                   std::abs(origin->second - first->second) > 0.5) {
          return std::nullopt;
        }
      }
      if (!first) continue;
      const MonitorEntry& m = *candidates[u].monitor;
      placed[u] = FloatRect{first->first, first->second, m.physical_bounds.width / m.scale_factor,
                            m.physical_bounds.height / m.scale_factor};
      ++placed_this_pass;
      --unplaced;
    }
    // A display that touches none of the others is not on this desktop.
    if (placed_this_pass == 0) return std::nullopt;
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const FloatRect& a = *placed[i];
      const FloatRect& b = *placed[j];
      const double w = std::min(right(a), right(b)) - std::max(a.x, b.x);
      const double h = std::min(bottom(a), bottom(b)) - std::max(a.y, b.y);
      if (w > 0 && h > 0) return std::nullopt;
    }
  }
  DesktopTopology topology;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const MonitorEntry& m = *candidates[i].monitor;
    const FloatRect& l = *placed[i];
    const FloatRect& p = m.physical_bounds;
    const FloatRect& w = m.physical_work_area;
    const double s = m.scale_factor;
    const FloatRect work{l.x + (w.x - p.x) / s, l.y + (w.y - p.y) / s, w.width / s, w.height / s};
    if (!sound(work) || work.x < l.x - work_area_tolerance || work.y < l.y - work_area_tolerance ||
        right(work) > right(l) + work_area_tolerance ||
        bottom(work) > bottom(l) + work_area_tolerance)
      return std::nullopt;
    topology.displays.push_back(TopologyDisplay{candidates[i].id, l, work});
    topology.projections.push_back(DisplayProjection{candidates[i].id, p, w.x, w.y, s});
  }
  return topology;
}

}  // namespace velquist_lib::owner_window_state
