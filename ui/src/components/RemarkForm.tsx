// Form "Signaler un problème" on a template: a problem or a modification request.
export interface RemarkTemplate {
  name: string;
  displayName: string;
  relativePath: string;
  path: string;
  theme: string;
  versionCount: number;
  variableCount: number;
}

export function RemarkForm(props: { template: RemarkTemplate; source: string; onClose: () => void }) {
  void props;
  return null;
}
