import { RING, ringArcs, RING_CIRCUMFERENCE } from "./geometry";
import type { Slice } from "./series";

const COLOURS: Record<Slice["type"], string> = {
  payment: "#2563eb",
  subscription: "#8b5cf6",
  bill: "#0ea5e9",
};

const NAMES: Record<Slice["type"], string> = {
  payment: "Payments",
  subscription: "Subscriptions",
  bill: "Bills",
};

/** The ring of paid amounts per type with the total in its centre, and a legend of shares. */
export function RingChart({
  slices,
  total,
  money,
  roundMoney,
}: {
  slices: readonly Slice[];
  total: number;
  money: (value: number) => string;
  roundMoney: (value: number) => string;
}) {
  const { size, centre, radius, stroke } = RING;
  return (
    <div className="ring-chart">
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} role="img" aria-label={`Total ${roundMoney(total)}`} className="ring">
        <circle className="ring-track" cx={centre} cy={centre} r={radius} strokeWidth={stroke} fill="none" />
        {ringArcs(slices).map((arc) => (
          <circle
            key={arc.type}
            cx={centre}
            cy={centre}
            r={radius}
            fill="none"
            stroke={COLOURS[arc.type]}
            strokeWidth={stroke}
            strokeDasharray={`${arc.length} ${RING_CIRCUMFERENCE}`}
            strokeDashoffset={-arc.start}
            transform={`rotate(-90 ${centre} ${centre})`}
          />
        ))}
        <text className="ring-caption" x={centre} y={centre - 6} textAnchor="middle">
          Total
        </text>
        <text className="ring-total" x={centre} y={centre + 12} textAnchor="middle">
          {roundMoney(total)}
        </text>
      </svg>
      <ul className="ring-legend">
        {slices.map((slice) => (
          <li key={slice.type}>
            <span className="dot" style={{ background: COLOURS[slice.type] }} aria-hidden="true" />
            <span className="ring-name">{NAMES[slice.type]}</span>
            <span className="ring-share">{Math.round(slice.share * 100)}%</span>
            <span className="ring-sum">{money(slice.sum)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
