// Extension packages made by a test: a zip archive of named entries, each
// stored or deflated, as a package tool writes them.
import { deflateRawSync } from "node:zlib";
import { png } from "./pngImages";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

export interface PackageEntry {
  name: string;
  content: string | Buffer;
  stored?: boolean;
}

export function zipArchive(entries: readonly PackageEntry[]): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const entry of entries) {
    const name = Buffer.from(entry.name, "utf8");
    const content = Buffer.isBuffer(entry.content) ? entry.content : Buffer.from(entry.content, "utf8");
    const method = entry.stored ? 0 : 8;
    const data = method === 0 ? content : deflateRawSync(content);
    const crc = crc32(content);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(content.length, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(content.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, data);
    centrals.push(central, name);
    offset += local.length + name.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// A small translator: it answers the typed text reversed, with the version's mark.
export function reverseTranslatorPackage(version: string, mark: string, permissions: string[]): Buffer {
  const manifest = {
    id: "reverse",
    manifestVersion: 1,
    name: "%name%",
    version,
    author: "Acme Tools <dev@acme.example>",
    main: "main.js",
    permissions,
    capabilities: [{ id: "translate", label: "Reverse", kind: "translation", input: "text", output: "text" }],
  };
  const script = `
defineExtension(__velquistManifest, {
  capabilities: {
    translate: async function (ctx) {
      var input = getTranslationInput(ctx.input, capabilityConfigOf(ctx));
      return ${JSON.stringify(mark)} + input.text.split("").reverse().join("");
    },
  },
});
`;
  return zipArchive([
    { name: "manifest.json", content: JSON.stringify(manifest) },
    { name: "main.js", content: script },
    { name: "locales/en.json", content: JSON.stringify({ name: "Reverse Translator" }), stored: true },
  ]);
}

// A translator whose capability takes an API key (a secret setting): it
// answers the key it was configured with before the typed text reversed.
export function keyedTranslatorPackage(): Buffer {
  const manifest = {
    id: "keyed",
    manifestVersion: 1,
    name: "Keyed Translator",
    version: "1.0.0",
    icon: "./icon.png",
    author: "Acme Tools <dev@acme.example>",
    main: "main.js",
    permissions: [],
    capabilities: [
      {
        id: "translate",
        label: "Keyed",
        kind: "translation",
        input: "text",
        output: "text",
        preferences: {
          apiKey: {
            schema: { type: "string", title: "API key" },
            control: { widget: "password" },
            secret: true,
            affectsResult: false,
          },
          style: { schema: { type: "string", title: "Style", default: "plain" }, control: { widget: "text" } },
        },
      },
    ],
  };
  const script = `
defineExtension(__velquistManifest, {
  capabilities: {
    translate: async function (ctx) {
      var config = capabilityConfigOf(ctx);
      var input = getTranslationInput(ctx.input, config);
      return (config.apiKey || "no key") + ":" + input.text.split("").reverse().join("");
    },
  },
});
`;
  return zipArchive([
    { name: "manifest.json", content: JSON.stringify(manifest) },
    { name: "main.js", content: script },
    { name: "icon.png", content: keyedIcon, stored: true },
  ]);
}

// The keyed translator's icon: 32 by 32 pixels of one colour.
export const keyedIcon = png(32, 32, [40, 120, 200]);
