// A node module loader that stands in for the GNOME Shell modules that the
// extension's module format imports, so that node can load it and enable
// it: gi:// libraries, the Shell's Main and its Extension base class. What
// the extension exports is left in globalThis.exported for the check.
const STAND_INS = {
    'gi://Gio': `export default {
        DBus: {session: 'session bus'},
        DBusExportedObject: {
            wrapJSObject(xml, service) {
                const object = {xml, service, path: null,
                    export(bus, path) { object.bus = bus; object.path = path; },
                    unexport() { object.path = null; }};
                globalThis.exported = object;
                return object;
            },
        },
    };`,
    'resource:///org/gnome/shell/extensions/extension.js':
        'export class Extension { constructor(metadata) { this.metadata = metadata; } }',
    'resource:///org/gnome/shell/ui/main.js': 'export const overview = {};',
};

export async function resolve(specifier, context, nextResolve) {
    if (specifier in STAND_INS)
        return {url: `data:text/javascript,${encodeURIComponent(STAND_INS[specifier])}`, shortCircuit: true};
    if (specifier.startsWith('gi://'))
        return {url: 'data:text/javascript,export default {}', shortCircuit: true};
    return nextResolve(specifier, context);
}
