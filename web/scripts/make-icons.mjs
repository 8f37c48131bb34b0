// Draws the application icon once as SVG and rasterises the same shapes into the PNG and ICO
// files under public/, so every size comes from one geometry and no image tool is needed.
// Run with `npm run icons` after changing the design; the outputs are kept in the repository.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const BLUE = "#2563eb";
const DARK_BLUE = "#1d4ed8";
const WHITE = "#ffffff";

// All coordinates are in a 512 × 512 design space.
const background = { x0: 0, y0: 0, x1: 512, y1: 512, r: 96 };
const sheet = { x0: 88, y0: 112, x1: 424, y1: 440, r: 40 };
const bandBottom = 200;
const tabs = [
  { x0: 152, y0: 72, x1: 192, y1: 160, r: 20 },
  { x0: 320, y0: 72, x1: 360, y1: 160, r: 20 },
];
const check = { points: [[168, 316], [232, 380], [352, 252]], width: 48 };

function inRoundedRect(rect, x, y) {
  if (x < rect.x0 || x > rect.x1 || y < rect.y0 || y > rect.y1) return false;
  const cx = Math.min(Math.max(x, rect.x0 + rect.r), rect.x1 - rect.r);
  const cy = Math.min(Math.max(y, rect.y0 + rect.r), rect.y1 - rect.r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= rect.r ** 2;
}

function nearSegment([ax, ay], [bx, by], x, y, radius) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.min(1, Math.max(0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= radius * radius;
}

function inCheck(x, y) {
  const [a, b, c] = check.points;
  return nearSegment(a, b, x, y, check.width / 2) || nearSegment(b, c, x, y, check.width / 2);
}

// The colour of the topmost shape at a design-space point, or null outside the icon.
function colourAt(x, y) {
  if (inCheck(x, y)) return BLUE;
  if (tabs.some((tab) => inRoundedRect(tab, x, y))) return WHITE;
  if (inRoundedRect(sheet, x, y)) return y < bandBottom ? DARK_BLUE : WHITE;
  if (inRoundedRect(background, x, y)) return BLUE;
  return null;
}

function rgb(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

// Averages a 4 × 4 grid of samples per pixel for smooth edges: colour over the covered samples,
// alpha from the share of samples covered (PNG stores straight, not premultiplied, alpha).
function rasterise(size) {
  const samples = 4;
  const pixels = Buffer.alloc(size * size * 4);
  const scale = 512 / size;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const colour = colourAt((px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale);
          if (!colour) continue;
          const [r, g, b] = rgb(colour);
          sum[0] += r;
          sum[1] += g;
          sum[2] += b;
          sum[3] += 1;
        }
      }
      const offset = (py * size + px) * 4;
      const covered = sum[3];
      if (covered === 0) continue;
      pixels[offset] = Math.round(sum[0] / covered);
      pixels[offset + 1] = Math.round(sum[1] / covered);
      pixels[offset + 2] = Math.round(sum[2] / covered);
      pixels[offset + 3] = Math.round((255 * covered) / (samples * samples));
    }
  }
  return pixels;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function png(size) {
  const pixels = rasterise(size);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// An ICO file whose entries are PNG images, which every current browser reads.
function ico(sizes) {
  const images = sizes.map(png);
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((size, i) => {
    const entry = 6 + 16 * i;
    header[entry] = size;
    header[entry + 1] = size;
    header.writeUInt16LE(1, entry + 4);
    header.writeUInt16LE(32, entry + 6);
    header.writeUInt32LE(images[i].length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += images[i].length;
  });
  return Buffer.concat([header, ...images]);
}

function rectSvg(rect, fill) {
  const width = rect.x1 - rect.x0;
  const height = rect.y1 - rect.y0;
  return `<rect x="${rect.x0}" y="${rect.y0}" width="${width}" height="${height}" rx="${rect.r}" fill="${fill}"/>`;
}

function svg() {
  const bandHeight = bandBottom - sheet.y0;
  const points = check.points.map(([x, y]) => `${x},${y}`).join(" ");
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">`,
    `<defs><clipPath id="sheet">${rectSvg(sheet, WHITE)}</clipPath></defs>`,
    rectSvg(background, BLUE),
    rectSvg(sheet, WHITE),
    `<rect x="${sheet.x0}" y="${sheet.y0}" width="${sheet.x1 - sheet.x0}" height="${bandHeight}" fill="${DARK_BLUE}" clip-path="url(#sheet)"/>`,
    ...tabs.map((tab) => rectSvg(tab, WHITE)),
    `<polyline points="${points}" fill="none" stroke="${BLUE}" stroke-width="${check.width}" stroke-linecap="round" stroke-linejoin="round"/>`,
    `</svg>`,
    "",
  ].join("\n");
}

const out = new URL("../public/", import.meta.url);
writeFileSync(new URL("icon.svg", out), svg());
writeFileSync(new URL("favicon.ico", out), ico([16, 32, 48]));
writeFileSync(new URL("favicon.png", out), png(32));
writeFileSync(new URL("apple-touch-icon.png", out), png(180));
writeFileSync(new URL("icon-192.png", out), png(192));
writeFileSync(new URL("icon-512.png", out), png(512));
