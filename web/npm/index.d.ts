/** A document: its whole bytes. */
export type DocumentBytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** One picture of a document, as `andrew2pbm --list` lists it. */
export interface PictureRow {
  /** From 0, in document order. */
  num: number;
  /** "raster", "gif", "jpeg", "image" for another format, or the drawings "zip", "figure" and "fad" (an animation). */
  type: string;
  /** The begin marker's id as written, "-" if none. */
  id: string;
  /** Pixels; null where unknown. */
  width: number | null;
  height: number | null;
  /** Data objects open around it. */
  depth: number;
  /** 1-based line of its begin marker. */
  line: number;
  /** "ok", or the message the picture gets (a drawing's ends with the line where it goes wrong: "(line 135)"). */
  status: string;
}

/** A row of pictures(): a good picture has its data. */
export interface PictureWithData extends PictureRow {
  data?: Uint8Array;
}

/** A good picture, whole. */
export interface Picture {
  type: string;
  width: number | null;
  height: number | null;
  /** A raster's packed rows ((width + 7) / 8 bytes each, leftmost pixel in the top bit, 1 black); an image's file; a drawing's SVG (UTF-8). */
  data: Uint8Array;
}

/** A document opened once: each picture read once however it is asked for. */
export interface AndrewDocument {
  list(): PictureRow[];
  listing(): string;
  pictures(): PictureWithData[];
  /** Throws an Error with the program's message for a bad picture or a number past the last; a TypeError or RangeError for a number that is not a non-negative integer. */
  picture(n: number): Picture;
  toPBM(n: number): Uint8Array;
  toPNG(n: number): Uint8Array;
  fileOf(n: number, root?: string): { name: string; data: Uint8Array };
  toHTML(): string;
  /** Lets go of the document's memory in the module (also done when it is collected). */
  close(): void;
}

/** Loads the WebAssembly module: from beside the package (node: already loaded on import). */
export function ready(): Promise<void>;
/** Loads the WebAssembly module from its bytes, a compiled module, a fetch Response, or a promise of one. */
export function init(source: BufferSource | WebAssembly.Module | Response | Promise<BufferSource | WebAssembly.Module | Response>): Promise<void>;
export function loaded(): boolean;
export function open(bytes: DocumentBytes): AndrewDocument;
/** What --extract writes for each type of picture. */
export const FILE_TYPES: Record<string, { extension: string; mime: string }>;
export const LIST_HEADER: string;
export function list(bytes: DocumentBytes): PictureRow[];
export function listLine(row: PictureRow): string;
export function listing(bytes: DocumentBytes): string;
export function pictures(bytes: DocumentBytes): PictureWithData[];
/** Throws an Error with the program's message for a bad picture or a number past the last; a TypeError or RangeError for a number that is not a non-negative integer. */
export function picture(bytes: DocumentBytes, n: number): Picture;
export function toPBM(bytes: DocumentBytes, n: number): Uint8Array;
export function toPNG(bytes: DocumentBytes, n: number): Uint8Array;
export function fileName(root: string, num: number, type: string): string;
/** Throws an Error with the row's message for a bad picture. */
export function fileData(row: PictureWithData | Picture): Uint8Array;
export function fileOf(bytes: DocumentBytes, n: number, root?: string): { name: string; data: Uint8Array };
export function encodePBM(width: number, height: number, rows: Uint8Array): Uint8Array;
export function encodePNG(width: number, height: number, rows: Uint8Array): Uint8Array;
/** The whole document as one self-contained HTML file, as `andrew2pbm --html` writes it (rasters as PNG data: URIs). */
export function toHTML(bytes: DocumentBytes): string;
