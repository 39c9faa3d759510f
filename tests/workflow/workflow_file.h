// The steps of a workflow written in a Markdown document, read from the
// first ```yaml block after a given heading.
//
// Only the part of YAML that a job's steps use is understood: a list under
// "steps:" whose items hold the keys name, id, uses, if, run (a plain or
// quoted line, or a "|" block), with and env (maps of plain or quoted
// values); "#" comments are dropped. Anything else in a step is an error, so
// that a workflow cannot use a feature that the test does not play.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace workflow_test {

struct WorkflowStep {
  std::string name;
  std::string id;
  std::string uses;
  std::string condition;  // the "if:" text, as written
  std::string run;        // a block keeps its lines, each ending in "\n"
  std::map<std::string, std::string> with;
  std::map<std::string, std::string> env;
};

std::expected<std::vector<WorkflowStep>, std::string> readWorkflowSteps(std::string_view markdown,
                                                                        std::string_view heading);

}  // namespace workflow_test
