// Placeholder root until the sections land.
export function App() {
  return <div className="app">Velune Desk</div>;
}
