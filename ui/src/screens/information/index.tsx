import { NotAvailable } from "../../app/NotAvailable";

export default function Screen() {
  return <NotAvailable title="Informations" />;
}
