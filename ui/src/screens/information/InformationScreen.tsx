// "Informations": tutorials, worked template examples and the bug report.
import { useSession } from "../../app/session";
import { TabbedScreen } from "../../components/TabbedScreen";
import { StyDemo } from "./StyDemo";
import { TutorialsTab } from "./TutorialsTab";
import "./information.css";

function BugTab() {
  const { reportBug } = useSession();
  return (
    <div className="card info-bug">
      <h2>Signaler un bug</h2>
      <p className="desc">
        Aidez-nous à améliorer l'application. Décrivez le problème rencontré — votre message est transmis directement à l'auteur, aucun compte ni identifiant n'est nécessaire.
      </p>
      <button className="btn primary" onClick={reportBug}>
        Signaler un problème
      </button>
    </div>
  );
}

const TABS = [
  { id: "tutorials", label: "Tutoriels", el: TutorialsTab },
  { id: "demo", label: "Démo STY", el: StyDemo },
  { id: "bug", label: "Signaler un bug", el: BugTab },
];

export default function InformationScreen() {
  return <TabbedScreen className="info" title="Informations" tabs={TABS} />;
}
