#include "mesh/run/pixel_levels.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qelt_mesh {

namespace {

// A level keeps at most this share of the triangles of the one before: a
// level that saves less is not worth its memory and its switch.
constexpr double kLevelShare = 0.75;
// What a level may reach above its share's count and still count as the
// cut (rounding of the shares between meshes, a seam or two).
constexpr double kShareSlack = 1.05;
// Trial levels made at once per round of the search, and the rounds: each
// round splits the bracket left in five, so that four of them bring a
// bracket from one triangle to the source's 100,000 within 3 %.
constexpr size_t kTrialsPerRound = 4;
constexpr size_t kRounds = 5;
constexpr double kBracket = 1.03;

// Every trial made for the input, by target: a later level's search
// starts from what the earlier ones measured.
class TrialBook {
public:
    TrialBook(const TrialRunner& run, PixelChain& chain) : run_(run), chain_(chain) {}

    // Makes the trials of targets not made yet.
    std::string make(std::vector<size_t> targets) {
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        targets.erase(std::remove_if(targets.begin(), targets.end(), [&](size_t t) { return made_.count(t) > 0; }),
                      targets.end());
        if (targets.empty())
            return "";
        std::vector<LevelTrial> trials;
        std::string failure = run_(targets, trials);
        if (!failure.empty())
            return failure;
        chain_.trials += trials.size();
        for (LevelTrial& trial : trials)
            made_[trial.target] = std::move(trial);
        return "";
    }

    const LevelTrial* find(size_t target) const {
        auto found = made_.find(target);
        return found == made_.end() ? nullptr : &found->second;
    }

    // Of the trials with targets in [low, high] within budget, the one
    // that reached the fewest triangles (then the closest); null if none.
    const LevelTrial* fewest_within(double budget, size_t low, size_t high) const {
        const LevelTrial* best = nullptr;
        for (auto it = made_.lower_bound(low); it != made_.end() && it->first <= high; ++it) {
            const LevelTrial& trial = it->second;
            if (!(trial.deviation <= budget))
                continue;
            if (!best || trial.triangles < best->triangles ||
                (trial.triangles == best->triangles && trial.deviation < best->deviation))
                best = &trial;
        }
        return best;
    }

    // The smallest target in [low, high] of a trial within budget (0:
    // none made).
    size_t smallest_within(double budget, size_t low, size_t high) const {
        for (auto it = made_.lower_bound(low); it != made_.end() && it->first <= high; ++it)
            if (it->second.deviation <= budget)
                return it->first;
        return 0;
    }

    // The largest target in [low, below) of a trial past budget (0: none).
    size_t largest_past(double budget, size_t low, size_t below) const {
        size_t largest = 0;
        for (auto it = made_.lower_bound(low); it != made_.end() && it->first < below; ++it)
            if (!(it->second.deviation <= budget))
                largest = it->first;
        return largest;
    }

    // Moves the trial of target out of the book.
    LevelTrial take(size_t target) {
        LevelTrial trial = std::move(made_[target]);
        made_.erase(target);
        return trial;
    }

    // Trials that reached more triangles than a level of the chain are
    // never chosen later: their runs go.
    void forget_above(size_t triangles) {
        for (auto it = made_.begin(); it != made_.end();)
            it = it->second.triangles > triangles ? made_.erase(it) : std::next(it);
    }

private:
    const TrialRunner& run_;
    PixelChain& chain_;
    std::map<size_t, LevelTrial> made_;
};

// Targets strictly between bottom and top, spaced evenly in their
// logarithm (bottom 0 counts as low, which is then made too).
std::vector<size_t> split(size_t bottom, size_t top, size_t low) {
    std::vector<size_t> targets;
    size_t from = bottom;
    size_t count = kTrialsPerRound;
    if (bottom == 0) {
        targets.push_back(low);
        from = low;
        --count;
    }
    double span = std::log(static_cast<double>(top) / static_cast<double>(from));
    for (size_t i = 1; i <= count; ++i) {
        double at = static_cast<double>(from) * std::exp(span * static_cast<double>(i) / static_cast<double>(count + 1));
        size_t target = static_cast<size_t>(std::llround(at));
        if (target > from && target < top)
            targets.push_back(target);
    }
    return targets;
}

// The fewest triangles within budget, over targets from low to high, the
// trial of high made first. The deviation does not always fall as the
// triangles do, so the search looks below high even when high is past
// budget, and below the smallest target within it. Returns the failure,
// or "" with best the target of the trial chosen (0: none within budget).
std::string search(TrialBook& book, double budget, size_t low, size_t high, size_t& best) {
    best = 0;
    for (size_t round = 0; round < kRounds; ++round) {
        size_t top = book.smallest_within(budget, low, high);
        if (top == 0 && round > 0)
            break;  // none below high either
        size_t upper = top ? top : high;
        size_t bottom = book.largest_past(budget, low, upper);
        if (upper == low || (bottom != 0 && (upper <= bottom + 1 || static_cast<double>(upper) <=
                                                                          static_cast<double>(bottom) * kBracket)))
            break;
        std::string failure = book.make(split(bottom, upper, low));
        if (!failure.empty())
            return failure;
    }
    const LevelTrial* fewest = book.fewest_within(budget, low, high);
    best = fewest ? fewest->target : 0;
    return "";
}

}  // namespace

double first_budget(double diameter, const PixelSettings& settings) {
    return diameter * settings.pixels / settings.screen_height;
}

std::string choose_pixel_levels(const PixelSettings& settings, size_t source_triangles, double diameter,
                                const TrialRunner& run, PixelChain& chain) {
    chain = PixelChain{};
    TrialBook book(run, chain);
    size_t floor = std::max<size_t>(1, settings.min_triangles);
    size_t before = source_triangles;  // the level before's triangles
    double budget = first_budget(diameter, settings) / 2.0;
    std::string failure;
    while (chain.levels.size() < settings.max_levels) {
        size_t cut = static_cast<size_t>(std::floor(kLevelShare * static_cast<double>(before)));
        if (cut < floor || cut == 0)
            break;
        budget *= 2.0;
        // The cut first: past the budget, it is the level.
        failure = book.make({cut});
        if (!failure.empty())
            return failure;
        size_t chosen = 0;
        failure = search(book, budget, floor, cut, chosen);
        if (!failure.empty())
            return failure;
        if (chosen == 0) {
            // Past budget even at the cut: the cut's deviation is the
            // budget, and the level the fewest triangles within it.
            budget = book.find(cut)->deviation;
            failure = search(book, budget, floor, cut, chosen);
            if (!failure.empty())
                return failure;
        }
        const LevelTrial* level = book.find(chosen);
        if (static_cast<double>(level->triangles) > kShareSlack * kLevelShare * static_cast<double>(before))
            break;  // the simplifier stops short of the cut: seams, borders, the error limit
        if (!std::isfinite(budget))
            budget = level->deviation;  // the cut simplified a mesh to nothing
        before = level->triangles;
        book.forget_above(before);
        bool at_floor = chosen == floor;
        chain.levels.push_back(book.take(chosen));
        chain.budgets.push_back(budget);
        if (at_floor)
            break;
    }
    if (chain.levels.empty()) {
        // No level saves a quarter: the chain still has one, as close to
        // the source as the floor allows.
        size_t cut = static_cast<size_t>(kLevelShare * static_cast<double>(source_triangles));
        size_t target = std::min(source_triangles, std::max(floor, cut));
        failure = book.make({target});
        if (!failure.empty())
            return failure;
        chain.levels.push_back(book.take(target));
        chain.budgets.push_back(std::max(first_budget(diameter, settings), chain.levels.back().deviation));
        chain.note = "no level keeps at most 3/4 of the source's triangles at or above the floor; level 1 is the "
                     "nearest to it";
    }
    return "";
}

}  // namespace qelt_mesh
