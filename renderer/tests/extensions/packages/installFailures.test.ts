import { describe, expect, it } from "vitest";
import { InstallFailure, installFailureKeys } from "../../../src/extensions/packages/installFailures";

describe("what a failed install says", () => {
  it.each([
    {
      name: "an address that could not be reached names the network",
      failure: new InstallFailure("install_failed", "Extension HTTP request failed: error sending request for url"),
      online: true,
      message: "extensions.failure.network",
    },
    {
      name: "offline, the computer's state",
      failure: new InstallFailure("install_failed", "Could not resolve host: example.com"),
      online: false,
      message: "extensions.failure.offline",
    },
    {
      name: "an update whose download timed out",
      failure: new InstallFailure("update_install_failed", "operation timed out"),
      online: true,
      message: "extensions.failure.network",
    },
    {
      name: "a package that does not read is the package's fault",
      failure: new InstallFailure("install_failed", "Invalid manifest.json: not an object"),
      online: true,
      message: "extensions.failure.install_failed",
    },
    {
      name: "a failure of its own kind keeps its words, even offline",
      failure: new InstallFailure("scope_conflict", "error sending request"),
      online: false,
      message: "extensions.failure.scope_conflict",
    },
  ])("$name", ({ failure, online, message }) => {
    expect(installFailureKeys(failure, online)).toEqual({ message, action: `${message}.action` });
  });
});
