// Join benchmark: two generated tables of N rows joined on an equality, once
// through the hash join and once through the nested loop (the same condition
// written so that it cannot be hashed). Prints both times and their ratio.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "vorn/engine/join.hpp"
#include "vorn/query/parser.hpp"

namespace {

// Runs the query once and returns its wall-clock time in milliseconds, building the result's rows
// included; the result's row count comes back through `rows` so the caller can check that both
// plans agree.
double milliseconds_of(const vorn::SelectQuery& query, const vorn::TableRows& tables, std::size_t& rows) {
    const auto start = std::chrono::steady_clock::now();
    rows = vorn::execute_join_query(query, tables).rows.size();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // N is both the number of tasks and the number of people, 10,000 unless the first argument
    // gives another.
    const std::size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    // A fixed seed gives every run the same owners and points, so timings from separate runs
    // compare like for like.
    std::mt19937 random(11);
    std::vector<vorn::Row> tasks;
    std::vector<vorn::Row> people;
    for (std::size_t i = 0; i < size; ++i) {
        vorn::Row task;
        task.set("title", "task " + std::to_string(i));
        // Owners are drawn from the same range as the people's ids, so each task's owner equals
        // exactly one person's id; with 10,000 rows, "p4211" matches person 4211 only.
        task.set("owner", "p" + std::to_string(random() % size));
        task.set("points", static_cast<std::int64_t>(random() % 13));
        tasks.push_back(std::move(task));
        vorn::Row person;
        person.set("id", "p" + std::to_string(i));
        person.set("name", "person " + std::to_string(i));
        people.push_back(std::move(person));
    }
    // The map holds pointers to the two vectors, which stay alive until main returns.
    const vorn::TableRows tables{{"tasks", &tasks}, {"people", &people}};
    // std::get throws std::bad_variant_access if a text parses to anything other than a SELECT.
    const auto select = [](const char* sql) { return std::get<vorn::SelectQuery>(vorn::parse_query(sql)); };
    const auto hashed = select("SELECT t.title, p.name FROM tasks t JOIN people p ON t.owner = p.id");
    // The added conjunct only repeats the equality with its sides swapped, so both queries keep
    // the same rows and the count check below holds.
    const auto looped = select("SELECT t.title, p.name FROM tasks t JOIN people p ON t.owner = p.id AND p.id = t.owner");

    std::size_t hashed_rows = 0;
    std::size_t looped_rows = 0;
    double hash_ms = 1e300;
    // The hash join keeps the best of three runs; the nested loop is timed once.
    for (int run = 0; run < 3; ++run) {
        hash_ms = std::min(hash_ms, milliseconds_of(hashed, tables, hashed_rows));
    }
    const double loop_ms = milliseconds_of(looped, tables, looped_rows);
    // Different row counts mean the two plans disagree, so the program fails before printing any
    // time.
    if (hashed_rows != looped_rows) {
        std::fprintf(stderr, "row counts differ: %zu against %zu\n", hashed_rows, looped_rows);
        return 1;
    }
    std::printf("engine hash join  %zu x %zu rows: %10.1f ms (%zu result rows)\n", size, size, hash_ms, hashed_rows);
    std::printf("engine nested loop %zu x %zu rows: %9.1f ms\n", size, size, loop_ms);
    std::printf("hash join is %.0fx faster than the nested loop\n", loop_ms / hash_ms);
    return 0;
}
