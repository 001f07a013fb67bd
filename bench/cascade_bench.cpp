// Cascade planning benchmark: every one of 10k people deleted at once, with
// 10k and then 100k tasks referring to them through an owner, a list of
// watchers and a parent task. Prints each planning time and the time per
// task, which stays flat when planning grows linearly with the rows.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vorn/storage/cascade.hpp"

namespace {

std::string numbered(const char* prefix, std::size_t number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%06zu.md", prefix, number);
    return name;
}

vorn::TableData table_of(std::vector<vorn::Row> rows, std::vector<std::string> files) {
    vorn::TableData table;
    table.rows = std::make_shared<const std::vector<vorn::Row>>(std::move(rows));
    table.file_names = std::make_shared<const std::vector<std::string>>(std::move(files));
    return table;
}

// People with a name and a team; tasks with an owner (one task in ten has
// none), zero to three watchers, and a parent task for one task in four.
vorn::TableMap database(std::size_t people_count, std::size_t task_count, std::mt19937& random) {
    std::vector<vorn::Row> people;
    std::vector<std::string> people_files;
    for (std::size_t index = 0; index < people_count; ++index) {
        vorn::Row person;
        people_files.push_back(numbered("person", index));
        person.set("path", people_files.back());
        person.set("name", "Person Nº " + std::to_string(index));
        person.set("team", vorn::Value(vorn::List{"core", "docs"}));
        people.push_back(std::move(person));
    }
    std::vector<vorn::Row> tasks;
    std::vector<std::string> task_files;
    for (std::size_t index = 0; index < task_count; ++index) {
        vorn::Row task;
        task_files.push_back(numbered("task", index));
        task.set("path", task_files.back());
        task.set("title", "Write the \"weekly\" report: part " + std::to_string(index));
        task.set("owner", random() % 10 == 0 ? vorn::Value() : vorn::Value(people_files[random() % people_count]));
        vorn::List watchers;
        for (std::size_t count = random() % 4; count > 0; --count) {
            watchers.push_back(people_files[random() % people_count]);
        }
        task.set("watchers", vorn::Value(std::move(watchers)));
        if (index > 0 && random() % 4 == 0) {
            task.set("parent", task_files[random() % index]);
        }
        tasks.push_back(std::move(task));
    }
    vorn::TableMap tables;
    tables["people"] = table_of(std::move(people), std::move(people_files));
    tables["tasks"] = table_of(std::move(tasks), std::move(task_files));
    return tables;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t people_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    vorn::DatabaseConfig config;
    config.name = "bench";
    config.foreign_keys = {{"tasks", "owner", "people", "path"},
                           {"tasks", "watchers", "people", "path"},
                           {"tasks", "parent", "tasks", "path"}};
    double first_per_task = 0;
    for (const std::size_t task_count : {people_count, people_count * 10}) {
        std::mt19937 random(17);
        const vorn::TableMap tables = database(people_count, task_count, random);
        const std::vector<std::string>& deleted = *tables.at("people").file_names;
        double best_ms = 1e300;
        vorn::CascadePlan plan;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            plan = vorn::build_cascade_plan("people", deleted, config, tables);
            best_ms = std::min(best_ms,
                               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        const double per_task = best_ms * 1e6 / static_cast<double>(task_count);
        if (first_per_task == 0) {
            first_per_task = per_task;
        }
        std::printf("cascade plan, %zu people deleted, %7zu tasks: %8.1f ms  %6.0f ns per task  "
                    "(%zu actions; per task %.2fx the first size)\n",
                    deleted.size(), task_count, best_ms, per_task, plan.cascade_actions.size(),
                    per_task / first_per_task);
    }
    return 0;
}
