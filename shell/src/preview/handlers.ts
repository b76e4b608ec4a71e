// One domain's answers of the preview, typed by the contract.
import type { ArgsOf, CommandName, ResultOf } from '../ipc/contract';

export type Handlers = { [K in CommandName]?: (args: ArgsOf<K>) => ResultOf<K> };
