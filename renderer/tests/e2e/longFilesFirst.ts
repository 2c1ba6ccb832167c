import { relative } from "node:path";
import { BaseSequencer, type TestSpecification } from "vitest/node";

// The end-to-end files that run for minutes, longest first. Without earlier
// runs' durations (a fresh clone) Vitest starts the larger files first, and
// the 200 rounds of double-clicks, a small file, began last and then ran
// alone for three minutes while the other workers had nothing left to do.
const longFiles = [
  "tests/e2e/velquistGestures.test.ts",
  "tests/e2e/velquistRunMode.test.ts",
  "tests/e2e/pages.test.ts",
];

export class LongFilesFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const sorted = await super.sort(files);
    const rank = (file: TestSpecification) => {
      const at = longFiles.indexOf(relative(file.project.config.root, file.moduleId).replaceAll("\\", "/"));
      return at < 0 ? longFiles.length : at;
    };
    // Only within each project: the projects keep their order.
    const projects = [...new Set(sorted.map((file) => file.project))];
    return projects.flatMap((project) =>
      sorted.filter((file) => file.project === project).sort((a, b) => rank(a) - rank(b)),
    );
  }
}
