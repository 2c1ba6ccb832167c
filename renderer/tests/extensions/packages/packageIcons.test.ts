// A package's own icons become data URLs of its image files wherever its
// manifest names them; symbols, addresses and files it lacks stay as written.
import { describe, expect, it } from "vitest";
import { resolvePackageIcons } from "../../../src/extensions/packages/packageIcons";

const files: Record<string, Uint8Array> = {
  "icon.svg": new TextEncoder().encode("<svg/>"),
  "icons/cap.webp": Uint8Array.of(1, 2, 3),
  "icons/template.png": Uint8Array.of(0x89, 0x50, 0x4e, 0x47),
  "icons/huge.png": new Uint8Array(1024 * 1024 + 1),
};
const dataUrl = (type: string, bytes: Uint8Array) => `data:${type};base64,${Buffer.from(bytes).toString("base64")}`;

describe("package icons", () => {
  it("turns each icon path of the manifest into its file's data URL and leaves the rest", async () => {
    const reads: string[] = [];
    const manifest = {
      id: "tool",
      icon: "./icon.svg",
      service: {
        preferences: {
          provider: {
            schema: { type: "string", properties: { icon: { type: "string" } } },
            control: {
              widget: "select",
              options: [
                { value: "a", icon: "./icons/template.png" },
                { value: "b", icon: "lucide:Globe" },
              ],
            },
          },
        },
      },
      capabilities: [
        {
          id: "translate",
          icon: "icons/cap.webp",
          templates: [
            { id: "t1", icon: "./icons/template.png" },
            { id: "t2", icon: "https://icons.example/t2.png" },
            { id: "t3", icon: "./icons/missing.png" },
            { id: "t4", icon: "./icons/huge.png" },
          ],
        },
      ],
    };
    const resolved = (await resolvePackageIcons(manifest, async (name) => {
      reads.push(name);
      const bytes = files[name];
      if (!bytes) throw new Error(`Failed to read ${name}`);
      return bytes;
    })) as typeof manifest;
    expect(resolved.icon).toBe(dataUrl("image/svg+xml", files["icon.svg"]!));
    const options = resolved.service.preferences.provider.control.options;
    expect(options[0]!.icon).toBe(dataUrl("image/png", files["icons/template.png"]!));
    expect(options[1]!.icon).toBe("lucide:Globe");
    expect(resolved.service.preferences.provider.schema.properties.icon).toEqual({ type: "string" });
    const capability = resolved.capabilities[0]!;
    expect(capability.icon).toBe(dataUrl("image/webp", files["icons/cap.webp"]!));
    expect(capability.templates.map((template) => template.icon)).toEqual([
      dataUrl("image/png", files["icons/template.png"]!),
      "https://icons.example/t2.png",
      "./icons/missing.png",
      "./icons/huge.png",
    ]);
    // Each file is read once, however often it is named.
    expect(reads.sort()).toEqual([
      "icon.svg",
      "icons/cap.webp",
      "icons/huge.png",
      "icons/missing.png",
      "icons/template.png",
    ]);
    expect(manifest.icon).toBe("./icon.svg");
  });
});
