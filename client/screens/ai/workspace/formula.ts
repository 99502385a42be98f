/**
 * Workspace cells and their formula language.
 *
 * Pure functions of the cells map: no React, no DOM. The grid shows the texts of `computeAll`,
 * charts and the export read numbers with `leadingNumber`/`getCellValue`.
 *
 * Evaluation model
 * ----------------
 * A formula cell is evaluated with a guard: while a cell's formula is being evaluated, a reference
 * that reaches that same cell again (directly or through other formulas) reads 0, and the formula
 * that closed the loop is finished normally. So the value a cell reads inside a cycle depends on
 * where the evaluation started ("A1 =B1+1, B1 =A1+1" shows 2 in both cells, yet inside A1's own
 * evaluation B1 is 1).
 *
 * Evaluating that rule naively re-evaluates every formula each time it is reached, which is
 * exponential (a column of "=A1+A1", "=A2+A2", ... takes 2^49 steps). Instead:
 *
 * - Formula cells and their references form a graph. Its strongly connected groups are found with
 *   an iterative Tarjan search and settled downstream-first.
 * - The value a cell reads depends only on which cells of its own group are in progress above it:
 *   every in-progress cell reaches the cell being read, so an in-progress cell it can reach back
 *   lies in the same group. Hence a cell entered from outside its group reads exactly its own
 *   displayed value, which is computed once and shared by every reader.
 * - A cell outside any cycle is therefore evaluated once per recalculation. Inside a cyclic group
 *   each (cell, set of in-progress group members) state is evaluated once and remembered for the
 *   rest of that group's evaluation, which reproduces the guard exactly.
 * - Exploring a cyclic group can grow with the number of paths through it (counting simple paths
 *   is intractable in general). A group of n cells may evaluate at most 32 × n states and no group
 *   of more than 32 cells is explored: rings of up to 32 cells and groups of up to 6 cells that all
 *   read each other are evaluated exactly; a larger group shows "#ERROR!" in every member instead
 *   of freezing the window.
 *
 * Nothing recurses on the input: expressions are parsed with explicit stacks and the reference
 * graph is walked with explicit stacks, so deep parentheses or long reference chains cannot
 * exhaust the call stack.
 */

/** Display-only style of a cell; every key is optional. */
export interface CellStyle {
  /** Background colour, a CSS colour text. */
  bg?: string;
  /** Text colour, a CSS colour text. */
  color?: string;
  bold?: boolean;
  italic?: boolean;
  /** Draw the cell's border in the theme's primary colour. */
  border?: boolean;
}

/** One workspace cell: the text exactly as entered and an optional display style. */
export interface WorkspaceCell {
  value: string;
  style?: CellStyle;
}

/** The cells of a workspace: cell id -> cell. A cell without an entry is empty. */
export type WorkspaceCells = Record<string, WorkspaceCell>;

/** Column letters "A" to "T". */
export const COLS: readonly string[] = Object.freeze("ABCDEFGHIJKLMNOPQRST".split(""));

/** Row numbers 1 to 50. */
export const ROWS: readonly number[] = Object.freeze(Array.from({ length: 50 }, (_, i) => i + 1));

/** Result of any formula that cannot be evaluated. */
export const ERROR_TEXT = "#ERROR!";

/** Result of a position size with a zero stop distance. */
export const ZERO_STOP_TEXT = "Err: SL=0";

/**
 * The leading number of a text: the longest prefix, after leading white space, that reads as a
 * decimal number (sign, digits, fraction, exponent) or as "Infinity" with an optional sign;
 * null when there is none. "12abc" -> 12, "5%" -> 5, "abc" -> null, "#ERROR!" -> null.
 */
export function leadingNumber(text: string): number | null {
  // parseFloat reads exactly this prefix grammar and yields NaN when there is none.
  const n = parseFloat(text);
  return n === n ? n : null;
}

/** Numeric value of a cell: 0 without an entry; a formula reads the leading number of its result. */
export function getCellValue(id: string, cells: Readonly<WorkspaceCells>): number {
  try {
    return new Evaluator(cells).value(String(id));
  } catch {
    return 0;
  }
}

/**
 * Result text of a formula ("=..." text; a text without the "=" is read as if it had one) over
 * the cells; never throws.
 *
 * `cellId`, when given, names the cell holding the formula: that cell counts as being evaluated,
 * so references that lead back to it read 0 exactly as in the computed texts of `computeAll`.
 * Without it the formula stands outside the grid.
 */
export function computeFormula(
  formula: string,
  cells: Readonly<WorkspaceCells>,
  cellId?: string,
): string {
  try {
    const text = String(formula);
    const asFormula = text.charCodeAt(0) === EQUALS ? text : "=" + text;
    if (cellId !== undefined) {
      return new Evaluator(cells, String(cellId), asFormula).text(String(cellId));
    }
    const evaluator = new Evaluator(cells);
    const program = compile(asFormula);
    return program.run(program.refs.map((ref) => evaluator.value(ref)));
  } catch {
    return ERROR_TEXT;
  }
}

/**
 * The computed text of every cell with an entry, recalculated together: "" for an empty value,
 * the formula's result for a formula, the raw text otherwise. Entries outside A1–T50 are included.
 */
export function computeAll(cells: Readonly<WorkspaceCells>): Record<string, string> {
  const out: Record<string, string> = {};
  if (cells === null || typeof cells !== "object") return out;
  const evaluator = new Evaluator(cells);
  for (const id of Object.keys(cells)) {
    const raw = evaluator.raw(id);
    if (raw === undefined) continue;
    if (raw.charCodeAt(0) !== EQUALS) {
      out[id] = raw;
      continue;
    }
    try {
      out[id] = evaluator.text(id);
    } catch {
      out[id] = ERROR_TEXT;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Compiled formulas

const EQUALS = 61; // "="

/** A formula compiled once: the cells it reads and a function of their numeric values. */
interface Program {
  /** Distinct cell ids the formula may read, in order of first use. */
  readonly refs: readonly string[];
  /** Work units one run costs (used for the cyclic-group budget). */
  readonly cost: number;
  /** Result text, given the numeric value of each of `refs` (same order). */
  run(values: readonly number[]): string;
}

const ERROR_PROGRAM: Program = { refs: [], cost: 1, run: () => ERROR_TEXT };

/** Function names, in the order they are tested against the start of a formula. */
const FUNCTIONS = ["SUM", "RISK", "POSITION_SIZE", "PNL", "RR", "AVERAGE", "COUNT"] as const;
type FunctionName = (typeof FUNCTIONS)[number];

/** Positional functions take this many arguments; further pieces are ignored. */
const ARITY: Partial<Record<FunctionName, number>> = { RISK: 2, POSITION_SIZE: 3, PNL: 3, RR: 3 };

const REFERENCE_PIECE = /^[A-Z][0-9]+$/;

/** A reference's cell id: its letter and its row number without leading zeros ("A01" is A1). */
function referenceId(letter: string, digits: string): string {
  let i = 0;
  while (i < digits.length - 1 && digits.charCodeAt(i) === 48) i++;
  return letter + (i === 0 ? digits : digits.slice(i));
}

/** The distinct references of one formula, each with its slot in the values passed to `run`. */
class RefTable {
  readonly ids: string[] = [];
  private index: Map<string, number> | null = null;

  slot(id: string): number {
    if (this.index === null) {
      const found = this.ids.indexOf(id);
      if (found >= 0) return found;
      if (this.ids.length < 16) return this.ids.push(id) - 1;
      this.index = new Map(this.ids.map((ref, k) => [ref, k]));
    }
    let slot = this.index.get(id);
    if (slot === undefined) {
      slot = this.ids.push(id) - 1;
      this.index.set(id, slot);
    }
    return slot;
  }
}

/**
 * Compiled programs are immutable and depend only on the formula text, so they are shared across
 * recalculations (typing changes one cell; the others keep their programs). Bounded.
 */
const COMPILED_LIMIT = 4096;
const COMPILED_TEXT_LIMIT = 4096;
const compiled = new Map<string, Program>();

function compile(formula: string): Program {
  let program = compiled.get(formula);
  if (program === undefined) {
    program = compileUncached(formula);
    if (formula.length <= COMPILED_TEXT_LIMIT) {
      if (compiled.size >= COMPILED_LIMIT) compiled.delete(compiled.keys().next().value as string);
      compiled.set(formula, program);
    }
  }
  return program;
}

function compileUncached(formula: string): Program {
  const body = (formula.charCodeAt(0) === EQUALS ? formula.slice(1) : formula).trim().toUpperCase();
  if (body === "") return ERROR_PROGRAM;
  for (const name of FUNCTIONS) {
    if (body.startsWith(name) && body.charCodeAt(name.length) === 40 /* ( */) {
      // The argument text runs to the formula's last character, excluded, whatever it is.
      return compileCall(name, body.slice(name.length + 1, body.length - 1));
    }
  }
  return compileArithmetic(body);
}

/** A function argument: a reference (slot into the values), a number, or no value (null). */
type Piece = { readonly slot: number; readonly value: number } | null;

function compileCall(name: FunctionName, argText: string): Program {
  let texts = argText.split(",");
  const arity = ARITY[name];
  if (arity !== undefined) {
    texts = texts.slice(0, arity);
    while (texts.length < arity) texts.push("");
  }
  const refs = new RefTable();
  const pieces: Piece[] = texts.map((raw) => {
    const text = raw.trim();
    if (REFERENCE_PIECE.test(text)) {
      return { slot: refs.slot(referenceId(text[0], text.slice(1))), value: 0 };
    }
    const value = leadingNumber(text);
    return value === null ? null : { slot: -1, value };
  });

  const run = (values: readonly number[]): string => {
    const arg = (i: number): number | null => {
      const piece = pieces[i];
      return piece === null ? null : piece.slot >= 0 ? values[piece.slot] : piece.value;
    };
    switch (name) {
      case "SUM":
      case "AVERAGE":
      case "COUNT": {
        let sum = 0;
        let count = 0;
        for (let i = 0; i < pieces.length; i++) {
          const v = arg(i);
          if (v === null) continue;
          sum += v;
          count++;
        }
        if (name === "COUNT") return String(count);
        if (name === "SUM") return numberToText(sum);
        return count === 0 ? "0" : twoDecimals(sum / count);
      }
      case "RISK": {
        const capital = arg(0);
        const riskPercent = arg(1);
        if (capital === null || riskPercent === null) return ERROR_TEXT;
        return twoDecimals((capital * riskPercent) / 100);
      }
      case "POSITION_SIZE": {
        const stopPercent = arg(2);
        if (stopPercent === 0) return ZERO_STOP_TEXT;
        const capital = arg(0);
        const riskPercent = arg(1);
        if (capital === null || riskPercent === null || stopPercent === null) return ERROR_TEXT;
        return twoDecimals((capital * (riskPercent / 100)) / (stopPercent / 100));
      }
      case "PNL": {
        const entry = arg(0);
        const exit = arg(1);
        const quantity = arg(2);
        if (entry === null || exit === null || quantity === null) return ERROR_TEXT;
        return twoDecimals((exit - entry) * quantity);
      }
      case "RR": {
        const entry = arg(0);
        const stop = arg(1);
        const target = arg(2);
        if (entry === null || stop === null || target === null) return ERROR_TEXT;
        const risk = entry - stop;
        const reward = target - entry;
        return risk === 0 ? "0.0" : twoDecimals(reward / risk);
      }
    }
  };
  return { refs: refs.ids, cost: 1 + pieces.length, run };
}

/**
 * Rounded to two fraction digits, both always written ("5.00", "-0.50", also for the largest
 * magnitudes); "Infinity", "-Infinity" and "NaN" by name.
 */
function twoDecimals(n: number): string {
  // toFixed turns to exponent form from 1e21 on; doubles that large are whole numbers.
  if (Math.abs(n) >= 1e21 && Number.isFinite(n)) return BigInt(n).toString() + ".00";
  return n.toFixed(2);
}

/** Shortest text that reads back as the same double; exponent form from 1e21 and below 1e-6. */
function numberToText(n: number): string {
  return String(n); // also "Infinity", "-Infinity", "NaN", and "0" for negative zero
}

// Arithmetic: operator-precedence parsing with explicit stacks into postfix code.
const OP_CONST = 0;
const OP_REF = 1;
const OP_ADD = 2;
const OP_SUB = 3;
const OP_MUL = 4;
const OP_DIV = 5;
const OP_NEG = 6;
const OP_POS = 7; // unary plus: parsed, emits nothing
const LPAREN = -1;

let scratch = new Float64Array(256);

function precedence(op: number): number {
  if (op === OP_NEG || op === OP_POS) return 3;
  if (op === OP_MUL || op === OP_DIV) return 2;
  return 1;
}

function isBlank(code: number, ch: string): boolean {
  return code === 32 || (code >= 9 && code <= 13) || (code > 127 && /\s/.test(ch));
}

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

function compileArithmetic(body: string): Program {
  const code: number[] = [];
  const args: number[] = [];
  const ops: number[] = [];
  const refs = new RefTable();
  let depth = 0;
  let maxDepth = 0;

  const emit = (op: number): void => {
    if (op === OP_POS) return;
    code.push(op);
    args.push(0);
    if (op !== OP_NEG) depth--;
  };
  const push = (op: number, arg: number): void => {
    code.push(op);
    args.push(arg);
    if (++depth > maxDepth) maxDepth = depth;
  };

  let expectOperand = true;
  let i = 0;
  const n = body.length;
  while (i < n) {
    const c = body.charCodeAt(i);
    if (isBlank(c, body[i])) {
      i++;
      continue;
    }
    if (expectOperand) {
      if (c === 43 /* + */) {
        ops.push(OP_POS);
        i++;
      } else if (c === 45 /* - */) {
        ops.push(OP_NEG);
        i++;
      } else if (c === 40 /* ( */) {
        ops.push(LPAREN);
        i++;
      } else if (isDigit(c) || c === 46 /* . */) {
        const start = i;
        while (i < n && isDigit(body.charCodeAt(i))) i++;
        let digits = i - start;
        if (i < n && body.charCodeAt(i) === 46) {
          i++;
          const fraction = i;
          while (i < n && isDigit(body.charCodeAt(i))) i++;
          digits += i - fraction;
        }
        if (digits === 0) return ERROR_PROGRAM; // a lone "."
        push(OP_CONST, Number(body.slice(start, i)));
        expectOperand = false;
      } else if (c >= 65 && c <= 90 /* A-Z */) {
        const start = ++i;
        while (i < n && isDigit(body.charCodeAt(i))) i++;
        if (i === start) return ERROR_PROGRAM; // a name, not a reference
        push(OP_REF, refs.slot(referenceId(body[start - 1], body.slice(start, i))));
        expectOperand = false;
      } else {
        return ERROR_PROGRAM;
      }
    } else {
      let op: number;
      if (c === 43) op = OP_ADD;
      else if (c === 45) op = OP_SUB;
      else if (c === 42 /* * */) op = OP_MUL;
      else if (c === 47 /* / */) op = OP_DIV;
      else if (c === 41 /* ) */) {
        let top: number | undefined;
        while ((top = ops.pop()) !== undefined && top !== LPAREN) emit(top);
        if (top === undefined) return ERROR_PROGRAM; // unbalanced ")"
        i++;
        continue;
      } else {
        return ERROR_PROGRAM; // two operands in a row, "(" after an operand, stray character
      }
      const p = precedence(op);
      while (ops.length > 0) {
        const top = ops[ops.length - 1];
        if (top === LPAREN || precedence(top) < p) break;
        emit(top);
        ops.pop();
      }
      ops.push(op);
      expectOperand = true;
      i++;
    }
  }
  if (expectOperand) return ERROR_PROGRAM; // empty, or ends in an operator
  for (let k = ops.length - 1; k >= 0; k--) {
    if (ops[k] === LPAREN) return ERROR_PROGRAM; // unbalanced "("
    emit(ops[k]);
  }

  const run = (values: readonly number[]): string => {
    // Runs never nest (a run only reads the values it is given), so one scratch stack serves all.
    if (scratch.length < maxDepth) scratch = new Float64Array(maxDepth * 2);
    const stack = scratch;
    let sp = 0;
    for (let k = 0; k < code.length; k++) {
      switch (code[k]) {
        case OP_CONST:
          stack[sp++] = args[k];
          break;
        case OP_REF:
          stack[sp++] = values[args[k]];
          break;
        case OP_ADD:
          sp--;
          stack[sp - 1] += stack[sp];
          break;
        case OP_SUB:
          sp--;
          stack[sp - 1] -= stack[sp];
          break;
        case OP_MUL:
          sp--;
          stack[sp - 1] *= stack[sp];
          break;
        case OP_DIV:
          sp--;
          stack[sp - 1] /= stack[sp];
          break;
        case OP_NEG:
          stack[sp - 1] = -stack[sp - 1];
          break;
      }
    }
    return numberToText(stack[0]);
  };
  return { refs: refs.ids, cost: 1 + code.length, run };
}

// ---------------------------------------------------------------------------------------------
// Evaluation over the cells

/**
 * Work allowed for one cyclic group of n members: at most this many times n states and this many
 * times the work of evaluating each member once. Proportional budgets keep a whole recalculation
 * linear in the size of the sheet; rings of up to 32 cells and groups of up to 6 cells that all
 * read each other are evaluated exactly.
 */
const GROUP_BUDGET_FACTOR = 32;

/** Largest cyclic group evaluated exactly (see `exploreCycle`). */
const MAX_GROUP = 32;

const hasOwn = (o: object, key: string): boolean => Object.prototype.hasOwnProperty.call(o, key);

/** What one evaluation pass knows about a cell. */
interface Node {
  readonly id: string;
  /** Raw text, undefined without an entry. */
  readonly raw: string | undefined;
  readonly formula: boolean;
  /** Compiled formula and the nodes of its references (formula cells only, on demand). */
  program: Program | null;
  refs: Node[] | null;
  /** Settled computed text and numeric value (numeric value is known at once for other cells). */
  text: string | null;
  num: number;
  /** Search bookkeeping: Tarjan index/low link, and cyclic-group membership. */
  index: number;
  low: number;
  onStack: boolean;
  group: number;
  pos: number;
}

/** One evaluation pass over a cells map: every settled result is kept for the pass. */
class Evaluator {
  private readonly nodes = new Map<string, Node>();
  private searchCounter = 0;
  private groupCounter = 0;

  constructor(
    private readonly cells: Readonly<WorkspaceCells>,
    private readonly overrideId?: string,
    private readonly overrideValue?: string,
  ) {}

  /** The raw text of a cell, or undefined when it has no entry. */
  raw(id: string): string | undefined {
    return this.node(id).raw;
  }

  private readRaw(id: string): string | undefined {
    if (this.overrideId !== undefined && id === this.overrideId) return this.overrideValue;
    const cells = this.cells;
    if (cells === null || typeof cells !== "object" || !hasOwn(cells, id)) return undefined;
    const cell: unknown = cells[id];
    if (cell === null || typeof cell !== "object") return undefined;
    const value: unknown = (cell as { value?: unknown }).value;
    if (typeof value === "string") return value;
    if (typeof value === "number" || typeof value === "boolean") return String(value);
    return "";
  }

  private node(id: string): Node {
    let node = this.nodes.get(id);
    if (node === undefined) {
      const raw = this.readRaw(id);
      const formula = raw !== undefined && raw.charCodeAt(0) === EQUALS;
      node = {
        id,
        raw,
        formula,
        program: null,
        refs: null,
        text: null,
        num: formula || raw === undefined ? 0 : (leadingNumber(raw) ?? 0),
        index: -1,
        low: -1,
        onStack: false,
        group: -1,
        pos: -1,
      };
      this.nodes.set(id, node);
    }
    return node;
  }

  private programOf(node: Node): Program {
    if (node.program === null) node.program = compile(node.raw ?? "");
    return node.program;
  }

  private refsOf(node: Node): Node[] {
    if (node.refs === null) node.refs = this.programOf(node).refs.map((id) => this.node(id));
    return node.refs;
  }

  /** Numeric value of a cell as a reference reads it from outside any cycle through it. */
  value(id: string): number {
    const node = this.node(id);
    if (node.formula && node.text === null) this.settle(node);
    return node.num;
  }

  /** Computed text of a formula cell (the cell itself counts as being evaluated). */
  text(id: string): string {
    const node = this.node(id);
    if (node.text === null) this.settle(node);
    return node.text ?? ERROR_TEXT;
  }

  private record(node: Node, text: string): void {
    node.text = text;
    node.num = leadingNumber(text) ?? 0;
  }

  /**
   * Settles `root` and every formula cell it reaches: Tarjan's strongly connected components,
   * iteratively; each group is settled as soon as it is complete (downstream groups first).
   */
  private settle(root: Node): void {
    if (!root.formula || root.text !== null) return;
    const stack: Node[] = [];
    const frames: { node: Node; refs: Node[]; next: number }[] = [];
    const open = (node: Node): void => {
      node.index = node.low = this.searchCounter++;
      node.onStack = true;
      stack.push(node);
      frames.push({ node, refs: this.refsOf(node), next: 0 });
    };

    open(root);
    while (frames.length > 0) {
      const frame = frames[frames.length - 1];
      const node = frame.node;
      if (frame.next < frame.refs.length) {
        const ref = frame.refs[frame.next++];
        if (!ref.formula || ref.text !== null) continue;
        if (ref.index < 0) open(ref);
        else if (ref.onStack && ref.index < node.low) node.low = ref.index;
        continue;
      }
      frames.pop();
      if (frames.length > 0) {
        const parent = frames[frames.length - 1].node;
        if (node.low < parent.low) parent.low = node.low;
      }
      if (node.low === node.index) {
        const members: Node[] = [];
        let member: Node;
        do {
          member = stack.pop() as Node;
          member.onStack = false;
          members.push(member);
        } while (member !== node);
        this.settleGroup(members);
      }
    }
  }

  /** Settles one strongly connected group whose downstream cells are all settled. */
  private settleGroup(members: Node[]): void {
    if (members.length === 1) {
      const node = members[0];
      const values = this.refsOf(node).map((ref) => (ref === node ? 0 : ref.num));
      // A reference back to the cell itself reaches a cell being evaluated: it reads 0.
      this.record(node, this.programOf(node).run(values));
      return;
    }
    const texts = this.exploreCycle(members);
    members.forEach((node, k) => this.record(node, texts === null ? ERROR_TEXT : texts[k]));
  }

  /**
   * Exact guarded evaluation inside a cyclic group. A state is a member being evaluated plus the
   * set of members in progress (the path of states leading to it, itself included): references to
   * members in that set read 0, references to other members start a new state, references leaving
   * the group read the settled values. Every state is evaluated once and remembered by member and
   * set for the rest of the group's evaluation. Returns each member's own text, or null when the
   * group is too large to evaluate exactly.
   */
  private exploreCycle(members: Node[]): string[] | null {
    const n = members.length;
    // Every member starts its own evaluation and reaches every other member, so a group needs on
    // the order of n × n states; larger groups are not explored at all.
    if (n > MAX_GROUP) return null;
    const group = this.groupCounter++;
    members.forEach((node, k) => {
      node.group = group;
      node.pos = k;
    });
    const programs = members.map((node) => this.programOf(node));
    const refs = members.map((node) => this.refsOf(node));
    let statesLeft = GROUP_BUDGET_FACTOR * n;
    let workLeft = GROUP_BUDGET_FACTOR * programs.reduce((sum, p) => sum + p.cost, 0);

    // The set of members in progress is a 32-bit mask; member and mask make an exact key.
    const memo = new Map<number, string>();
    const keyOf = (k: number, mask: number): number => k * 0x100000000 + (mask >>> 0);

    interface State {
      k: number;
      mask: number;
      values: number[];
      next: number;
    }
    const open = (k: number, mask: number): State | null => {
      if ((statesLeft -= 1) < 0 || (workLeft -= programs[k].cost) < 0) return null;
      return { k, mask, values: [], next: 0 };
    };

    const results: string[] = [];
    for (let root = 0; root < n; root++) {
      const known = memo.get(keyOf(root, 1 << root));
      if (known !== undefined) {
        results.push(known);
        continue;
      }
      const first = open(root, 1 << root);
      if (first === null) return null;
      const states: State[] = [first];
      let text = ERROR_TEXT;
      while (states.length > 0) {
        const state = states[states.length - 1];
        const stateRefs = refs[state.k];
        let child: State | null | undefined;
        while (state.next < stateRefs.length) {
          const ref = stateRefs[state.next];
          if (ref.group !== group) {
            state.values[state.next++] = ref.num; // outside the group: settled
            continue;
          }
          const bit = 1 << ref.pos;
          if ((state.mask & bit) !== 0) {
            state.values[state.next++] = 0; // reached a member already being evaluated
            continue;
          }
          const mask = state.mask | bit;
          const done = memo.get(keyOf(ref.pos, mask));
          if (done !== undefined) {
            state.values[state.next++] = leadingNumber(done) ?? 0;
            continue;
          }
          child = open(ref.pos, mask);
          break;
        }
        if (child === null) return null;
        if (child !== undefined) {
          states.push(child);
          continue;
        }
        text = programs[state.k].run(state.values);
        memo.set(keyOf(state.k, state.mask), text);
        states.pop();
        if (states.length > 0) {
          const parent = states[states.length - 1];
          parent.values[parent.next++] = leadingNumber(text) ?? 0;
        }
      }
      results.push(text);
    }
    return results;
  }
}
