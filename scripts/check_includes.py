#!/usr/bin/env python3
"""Checks that every #include "..." in src/ follows the module graph.

The graph is the one CMake links: the build writes it to <build>/module_graph.txt, one line per
module folder with its library, its direct link dependencies and its public ones. A file may
include headers of its own module, of the modules its module links, and of what those pass on
publicly. A folder of src/ that is no module, or an include that names no file of src/, fails too.
The links themselves must keep the layers below (LAYER RULES).

Usage: check_includes.py <build>/module_graph.txt [<src>]
"""
import os
import re
import sys

# LAYER RULES. The lower layers link no command folder; commands/core links no resource; only the
# entry links the dispatch table; a resource links another resource only along these edges.
RESOURCE_EDGES = {
    ("commands/org", "commands/account"),  # the membership list reads through the account GET
    ("commands/doctor", "commands/skill"),  # doctor inspects the installed skill
    ("commands/schedule", "commands/runner"),  # schedules belong to runners: the id rule and error tables
    ("commands/metrics", "commands/cache"),  # connections list the runners that use them as caches do
    ("commands/external_runner", "commands/metrics"),  # the export status and the connection of a runner
    ("commands/runner", "commands/external_runner"),  # runner list and metrics add the external runners
    ("commands/autoscaling", "commands/runner"),  # anchors are runners; burst SSH keys are runner key records
    ("commands/product", "commands/runner"),  # product datacenters carry the runner's price record
    ("commands/provider", "commands/runner"),
    ("commands/autoscaling", "commands/provider"),  # burst SSH key names through the provider listers  # cloud SSH keys are the runner's key record; the id rule
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_graph(path):
    folders = {}  # library -> folder
    links = {}  # folder -> (direct libraries, public libraries)
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            head, direct, public = (part.strip() for part in line.split("|"))
            folder, library = head.split()
            folders[library] = folder
            links[folder] = (direct.split(";") if direct else [], public.split(";") if public else [])
    graph = {}
    # A private dependency appears in the public list as $<LINK_ONLY:...>, which names no folder.
    for folder, (direct, public) in links.items():
        graph[folder] = ([folders[d] for d in direct if d in folders], [folders[p] for p in public if p in folders])
    return graph


def allowed(graph, module):
    seen = {module}
    todo = list(graph[module][0])
    while todo:
        m = todo.pop()
        if m in seen:
            continue
        seen.add(m)
        todo.extend(graph[m][1])
    return seen


def layer_problems(graph):
    problems = []
    for module, (direct, _) in sorted(graph.items()):
        for dep in direct:
            command_dep = dep == "commands" or dep.startswith("commands/")
            if not module.startswith("commands") and module != "cmd/vantrel" and command_dep:
                problems.append(f"{module} links {dep}: a lower layer knows no command folder")
            elif dep == "commands" and module != "cmd/vantrel":
                problems.append(f"{module} links the dispatch table, which only the entry may use")
            elif module == "commands/core" and command_dep:
                problems.append(f"commands/core links {dep}: the core knows no resource")
            elif (module.startswith("commands/") and dep.startswith("commands/") and dep != "commands/core"
                  and (module, dep) not in RESOURCE_EDGES):
                problems.append(f"{module} links {dep}: add the edge to RESOURCE_EDGES if it is meant")
    return problems


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    graph = read_graph(sys.argv[1])
    src = sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.normpath(src)
    problems = layer_problems(graph)
    for dirpath, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), src)
            module = os.path.dirname(path)
            if module not in graph:
                problems.append(f"src/{path}: {module}/ is no module of the build")
                continue
            may = allowed(graph, module)
            with open(os.path.join(src, path)) as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                if not os.path.isfile(os.path.join(src, header)):
                    problems.append(f"src/{path}: includes {header}, which is no file of src/")
                    continue
                target = os.path.dirname(header)
                if target not in may:
                    problems.append(f"src/{path}: includes {header}, but {module} does not link {target}")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s) with the module graph; link the module, or move the code")
        return 1
    print(f"every include of src/ follows the module graph ({len(graph)} modules)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
